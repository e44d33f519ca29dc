// The shell's HTTP component as the pages use it: a small fetch that returns status, headers and
// bytes. Requests leave from the native side, so no page origin rules apply; the native side checks
// every address against the allowed scope.
import { invoke } from "./core";

export interface HttpInit {
  method?: string;
  headers?: Record<string, string>;
  body?: Uint8Array | string;
  connectTimeout?: number;
  maxRedirections?: number;
  signal?: AbortSignal;
  /** Called as each piece of the body arrives. */
  onProgress?: () => void;
}

export interface HttpResponse {
  status: number;
  statusText: string;
  url: string;
  ok: boolean;
  headers: Headers;
  bytes(): Promise<Uint8Array>;
  text(): Promise<string>;
  json(): Promise<unknown>;
  /** Stops the body; a pending or later read ends with what has arrived. */
  cancel(): Promise<void>;
}

interface FetchHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
}

function toBase64(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

export async function fetch(url: string, init: HttpInit = {}): Promise<HttpResponse> {
  const body = typeof init.body === "string" ? new TextEncoder().encode(init.body) : init.body;
  const rid = await invoke<number>("plugin:http|fetch", {
    clientConfig: {
      method: init.method ?? "GET",
      url,
      headers: Object.entries(init.headers ?? {}),
      data: body ? toBase64(body) : null,
      connectTimeout: init.connectTimeout ?? null,
      maxRedirections: init.maxRedirections ?? null,
    },
  });
  const abort = () => void invoke("plugin:http|fetch_cancel", { rid }).catch(() => {});
  if (init.signal?.aborted) {
    abort();
    throw new DOMException("The request was aborted", "AbortError");
  }
  init.signal?.addEventListener("abort", abort, { once: true });
  let head: FetchHead;
  try {
    head = await invoke<FetchHead>("plugin:http|fetch_send", { rid });
  } finally {
    init.signal?.removeEventListener("abort", abort);
  }

  let consumed: Promise<Uint8Array> | undefined;
  const readAll = async (): Promise<Uint8Array> => {
    const chunks: Uint8Array[] = [];
    // An abort while a piece is awaited stops the body at once; the pending read then ends.
    const stopBody = () => void invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => {});
    init.signal?.addEventListener("abort", stopBody, { once: true });
    try {
      for (;;) {
        if (init.signal?.aborted) throw new DOMException("The request was aborted", "AbortError");
        const chunk = await invoke<Uint8Array | null>("plugin:http|fetch_read_body", { rid });
        if (!(chunk instanceof Uint8Array)) break;
        chunks.push(chunk);
        init.onProgress?.();
      }
    } finally {
      init.signal?.removeEventListener("abort", stopBody);
    }
    const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
    let offset = 0;
    for (const c of chunks) {
      out.set(c, offset);
      offset += c.length;
    }
    return out;
  };
  const bytes = () => (consumed ??= readAll());
  return {
    status: head.status,
    statusText: head.statusText,
    url: head.url,
    ok: head.status >= 200 && head.status < 300,
    headers: new Headers(head.headers),
    bytes,
    text: async () => new TextDecoder().decode(await bytes()),
    json: async () => JSON.parse(new TextDecoder().decode(await bytes())) as unknown,
    cancel: () => invoke("plugin:http|fetch_cancel_body", { rid }),
  };
}
