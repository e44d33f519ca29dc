// The audio playback store and the app icons in WebKitGTK, over a fake backend and sound output.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { viewRig } from "./lib/harness.js";

const rig = viewRig();

/** What the fake sound output did: each sound's length and state, and what the system voice said. */
function media(view) {
  return view.run((h) => ({
    sounds: h.playback.media.sounds.map((s) => ({ length: s.length, playing: !s.paused && !s.ended, released: s.released })),
    spoken: h.playback.media.spoken,
    state: h.playback.store.getSnapshot(),
  }));
}

describe("playback", () => {
  it("plays one recording at a time: B stops A, B again stops it; a late answer is dropped", async () => {
    const view = await rig.open("playback");
    const { browser } = view;
    await view.run((h) => h.playback.backend.delays.set("slow", 300));
    await browser.$("button[data-entry=a]").click();
    await browser.$("button=Stop a").waitForExist();
    await browser.$("button[data-entry=b]").click();
    await browser.$("button=Stop b").waitForExist();
    assert.ok(await browser.$("[title=Playing]").isExisting(), "the ring counts down while a length is known");
    let seen = await media(view);
    assert.deepEqual(seen.sounds.map((s) => [s.playing, s.released]), [[false, true], [true, false]]);
    await browser.$("button=Stop b").click();
    await browser.$("button=Play b").waitForExist();
    seen = await media(view);
    assert.deepEqual(seen.sounds.map((s) => s.playing), [false, false]);
    assert.equal(await browser.$("[title=Playing]").isExisting(), false);

    // The slow recording is still on its way when b is pressed: b plays, and the slow one never does.
    await browser.$("button[data-entry=slow]").click();
    await browser.$("button[data-entry=b]").click();
    await browser.$("button=Stop b").waitForExist();
    await browser.waitUntil(async () => (await view.run((h) => h.playback.backend.calls.length)) >= 4);
    await browser.pause(400);
    seen = await media(view);
    assert.equal(seen.state.playing, "b");
    assert.equal(seen.sounds.length, 3);
  });

  it("shows the spinner while a word's speech is fetched, and the system voice when it fails", async () => {
    const view = await rig.open("playback");
    const { browser } = view;
    await view.run((h) => {
      h.playback.backend.delays.set("crucial", 400);
      h.playback.backend.speechFails.add("crucial");
    });
    const [first] = await browser.$$("button[title=Listen]");
    await first.click();
    await browser.waitUntil(() => first.$("[aria-label=Loading]").isExisting(), { timeout: 2000 });
    await browser.waitUntil(async () => (await media(view)).spoken.length === 1, { timeout: 3000 });
    assert.equal(await first.$("[aria-label=Loading]").isExisting(), false);
    assert.deepEqual((await media(view)).spoken, ["crucial"]);
    // The prefetching button asked for its word as soon as it showed.
    const calls = await view.run((h) => h.playback.backend.calls);
    assert.deepEqual(calls.filter((c) => c.arg === "reckon"), [{ method: "fetchSpeech", arg: "reckon" }]);
  });

  it("draws each app icon state, and asks for site icons only from public hosts, without the token", async () => {
    const view = await rig.open("playback");
    const { browser } = view;
    const shapes = () =>
      view.run(() =>
        Object.fromEntries(
          [...document.querySelectorAll("[data-icon-case]")].map((box) => [
            box.dataset.iconCase,
            [...box.querySelectorAll("[data-app-icon]")].map((part) => {
              const badge = !!part.closest(".q-app-badge");
              const loaded = part.tagName === "IMG" ? part.complete && part.naturalWidth > 0 : true;
              return `${part.dataset.appIcon}${badge ? " badge" : ""}${loaded ? "" : " (not loaded)"}`;
            }),
          ]),
        ),
      );
    const expected = {
      "app without an image": ["grid"],
      "app with an image": ["app"],
      "browser with a site": ["site", "grid badge"],
      "terminal with a site": ["grid", "site badge"],
      "site without an icon": ["grid"],
      "private site": ["grid"],
    };
    const same = (drawn) => Object.keys(expected).every((key) => JSON.stringify(drawn[key]) === JSON.stringify(expected[key]));
    await browser.waitUntil(async () => same(await shapes()), { timeout: 5000 });
    const requests = await view.run((h) => h.network.requests.map((r) => ({ url: r.url, headers: r.headers })));
    assert.deepEqual(
      [...new Set(requests.map((r) => r.url))].sort(),
      ["https://docs.example.com/favicon.ico", "https://news.example.org/favicon.ico"],
    );
    assert.ok(requests.every((r) => r.headers.length === 0), "no Authorization header");
    const redirects = await view.run((h) => h.shell.callsOf("plugin:http|fetch").map((c) => c.args.clientConfig.maxRedirections));
    assert.ok(redirects.every((r) => r === 0));
  });
});
