// Where the backend and the sign-in service live: settings of the build. A test build's shell may hand the
// page loopback addresses of a test's own services instead (its start-up script sets them before any page
// script runs, so they are read once, here).
declare const __QUILLO_BACKEND_URL__: string;
declare const __QUILLO_AUTH_URL__: string;
declare const __QUILLO_AUTH_CLIENT_KEY__: string;
declare const __QUILLO_SUPPORT_EMAIL__: string;

const testAddresses = globalThis.window?.__QUILLO_INIT__;

function withoutTrailingSlash(url: string): string {
  return url.replace(/\/+$/, "");
}

/** The transcription backend's base address: a web address of a host with an optional port. */
export const backendUrl = withoutTrailingSlash(testAddresses?.backendUrl ?? __QUILLO_BACKEND_URL__);

/** The local development backend's address (`make run` starts it), offered beside the build's on the developer screen. */
export const localBackendUrl = "http://127.0.0.1:18790";

/** The sign-in service's base address. */
export const authServiceUrl = withoutTrailingSlash(testAddresses?.authUrl ?? __QUILLO_AUTH_URL__);

/** The sign-in service's publishable client key, sent with every request to it. */
export const authClientKey = __QUILLO_AUTH_CLIENT_KEY__;

/** Where the sign-in page sends the browser back to: the program's own URL scheme. */
export const authRedirectUrl = "quillo://auth-callback";

/** The maker's support e-mail address, which the sidebar's Help menu writes to. */
export const supportAddress = __QUILLO_SUPPORT_EMAIL__;
