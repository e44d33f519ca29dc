import { afterEach, describe, expect, it, vi } from "vitest";

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
  vi.resetModules();
});

async function freshConfig(init?: object) {
  if (init) (globalThis as { window?: unknown }).window = { __QUILLO_INIT__: init };
  vi.resetModules();
  return import("./config");
}

describe("service settings", () => {
  it("come from the build, the local development backend when the build names none", async () => {
    const config = await freshConfig();
    expect(config).toMatchObject({
      backendUrl: "http://127.0.0.1:18790",
      authServiceUrl: "http://127.0.0.1:18790",
      authRedirectUrl: "quillo://auth-callback",
    });
    expect(config.authClientKey).toMatch(/^qpk_.{31}$/);
    expect(config.supportAddress).toBe("support@quillo.example");
  });

  it("hand the build's environment to the pages, the support address included", async () => {
    vi.stubEnv("QUILLO_SUPPORT_EMAIL", "help@example.org");
    vi.stubEnv("QUILLO_BACKEND_URL", "https://backend.example.com");
    try {
      const { serviceDefines } = await import("./configDefines");
      expect(serviceDefines).toMatchObject({
        __QUILLO_SUPPORT_EMAIL__: '"help@example.org"',
        __QUILLO_BACKEND_URL__: '"https://backend.example.com"',
      });
    } finally {
      vi.unstubAllEnvs();
    }
  });

  it("take the addresses a test build's shell hands the page", async () => {
    const config = await freshConfig({ label: "main", backendUrl: "http://127.0.0.1:40001/", authUrl: "http://127.0.0.1:40002" });
    expect([config.backendUrl, config.authServiceUrl]).toEqual(["http://127.0.0.1:40001", "http://127.0.0.1:40002"]);
  });
});
