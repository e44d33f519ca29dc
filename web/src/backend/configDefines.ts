// The values behind config.ts, made when a build of the pages starts (the vite configs import this, no page
// does). The CMake build passes them as environment variables; a plain `vite` or Vitest run gets the local
// development backend's (and the default support address).
const services = {
  __QUILLO_BACKEND_URL__: process.env.QUILLO_BACKEND_URL || "http://127.0.0.1:18790",
  __QUILLO_AUTH_URL__: process.env.QUILLO_AUTH_URL || "http://127.0.0.1:18790",
  __QUILLO_AUTH_CLIENT_KEY__: process.env.QUILLO_AUTH_CLIENT_KEY || "qpk_localdevelopmentclientkey000000",
  __QUILLO_SUPPORT_EMAIL__: process.env.QUILLO_SUPPORT_EMAIL || "support@quillo.example",
};

export const serviceDefines: Record<string, string> = Object.fromEntries(
  Object.entries(services).map(([name, value]) => [name, JSON.stringify(value)]),
);
