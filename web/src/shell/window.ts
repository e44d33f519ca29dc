// The shell's window script interface: the calls the views make on their own window.
import { invoke } from "./core";

export class ShellWindow {
  constructor(readonly label: string) {}

  show(): Promise<void> {
    return invoke("plugin:window|show", { label: this.label });
  }
  hide(): Promise<void> {
    return invoke("plugin:window|hide", { label: this.label });
  }
  isVisible(): Promise<boolean> {
    return invoke("plugin:window|is_visible", { label: this.label });
  }
  setMinSize(width: number, height: number): Promise<void> {
    return invoke("plugin:window|set_min_size", { label: this.label, value: { width, height } });
  }
  startDragging(): Promise<void> {
    return invoke("plugin:window|start_dragging", { label: this.label });
  }
  toggleMaximize(): Promise<void> {
    return invoke("plugin:window|internal_toggle_maximize", { label: this.label });
  }
  scaleFactor(): Promise<number> {
    return invoke("plugin:window|scale_factor", { label: this.label });
  }
}
