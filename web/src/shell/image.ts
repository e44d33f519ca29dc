// The shell's image script interface: images held by the native side, made from RGBA pixels or from
// encoded file bytes, referred to by a resource id until closed.
//
// Wire form: "plugin:image|new" takes the pixels as a raw body (4 bytes a pixel, rows top to bottom)
// with the headers "x-image-width" and "x-image-height" and answers the image's resource id;
// "plugin:image|from_bytes" takes an encoded image (PNG, …) as a raw body and answers the id;
// "plugin:image|rgba" {rid} answers the pixels as bytes; "plugin:image|size" {rid} answers
// {width, height}; "plugin:resources|close" {rid} releases it.
import { z } from "../kit/schema";
import { invoke } from "./core";
import { closeResource } from "./resources";

const ResourceId = z.number().int().nonnegative();
const ImageSize = z.object({ width: z.number().int().positive(), height: z.number().int().positive() });
export type ImageSize = z.output<typeof ImageSize>;

export class Image {
  private constructor(readonly rid: number) {}

  /** An image of `width` × `height` pixels from straight (not premultiplied) RGBA bytes. */
  static async new(rgba: Uint8Array, width: number, height: number): Promise<Image> {
    const rid = await invoke("plugin:image|new", rgba, {
      headers: { "x-image-width": String(width), "x-image-height": String(height) },
    });
    return new Image(ResourceId.parse(rid));
  }

  /** An image from the bytes of an encoded file (PNG, JPEG, …). */
  static async fromBytes(bytes: Uint8Array): Promise<Image> {
    return new Image(ResourceId.parse(await invoke("plugin:image|from_bytes", bytes)));
  }

  /** The pixels as straight RGBA bytes, rows top to bottom. */
  async rgba(): Promise<Uint8Array> {
    const bytes = await invoke("plugin:image|rgba", { rid: this.rid });
    return z.instanceof(Uint8Array).parse(bytes);
  }

  async size(): Promise<ImageSize> {
    return ImageSize.parse(await invoke("plugin:image|size", { rid: this.rid }));
  }

  /** Releases the native image; an icon already showing it keeps its picture. */
  close(): Promise<void> {
    return closeResource(this.rid);
  }

  toJSON(): number {
    return this.rid;
  }
}
