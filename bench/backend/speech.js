// Speech for the backend's benchmarks, and the recogniser's own run on it: their shared reference.
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { promisify } from "node:util";

export const run = promisify(execFile);
const model = "/usr/share/pocketsphinx/model/en-us";
const recogniseFile = join(dirname(process.env.QUILLO_BACKEND), "..", "bench", "backend", "recognise_file");

/** Some twelve seconds of office talk. */
export const sentence =
  "please send the quarterly report to the marketing team before friday and copy everyone who joined " +
  "the planning meeting last week so that we can agree on the budget for the next quarter";

/**
 * espeak-ng speech of `text` as 16-bit samples at 16 kHz in the file `raw`; with `seconds`, after `lead`
 * seconds of silence and cut or padded to that length. Answers the samples.
 */
export async function rawSpeech(raw, text, { voice = "en-us+m3", seconds, lead = 0 } = {}) {
  const wav = `${raw}.wav`;
  await run("espeak-ng", ["-v", voice, "-w", wav, text]);
  const length = seconds === undefined ? [] : ["pad", String(lead), String(seconds), "trim", "0", String(seconds)];
  await run("sox", [wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw, ...length]);
  const bytes = readFileSync(raw);
  return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
}

/** The recogniser alone on a file of raw samples (recognise_file): { ms, text, partials? }. */
export async function recogniseAlone(raw, ...flags) {
  return JSON.parse((await run(recogniseFile, [model, raw, ...flags], { maxBuffer: 1 << 24 })).stdout);
}
