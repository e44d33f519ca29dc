// @vitest-environment happy-dom
import { act, fireEvent, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { renderView } from "../testing/render";
import {
  ContextMenu,
  contextMenuPosition,
  EmptyState,
  FieldRow,
  fieldRows,
  FormDialog,
  Modal,
  SearchField,
  SegmentedControl,
  Select,
  Switch,
} from ".";

describe("Modal", () => {
  function Dialog({ onClose }: { onClose: () => void }) {
    return (
      <>
        <button>outside</button>
        <Modal onClose={onClose} label="Rename">
          <input aria-label="first" />
          <button>last</button>
        </Modal>
      </>
    );
  }

  it("takes the focus, keeps Tab inside, and gives the focus back when it closes", async () => {
    const onClose = vi.fn();
    function Toggle() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button onClick={() => setOpen(true)}>open</button>
          {open && (
            <Modal onClose={() => setOpen(false)}>
              <input aria-label="first" />
              <button>last</button>
            </Modal>
          )}
        </>
      );
    }
    const { user } = renderView(<Toggle />);
    await user.click(screen.getByText("open"));
    expect(document.activeElement).toBe(screen.getByLabelText("first"));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByText("last"));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByLabelText("first"));
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByText("last"));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(screen.getByText("open"));
    expect(onClose).not.toHaveBeenCalled();
  });

  it("closes on a press on the backdrop, not on the panel", () => {
    const onClose = vi.fn();
    renderView(<Dialog onClose={onClose} />);
    const dialog = screen.getByRole("dialog", { name: "Rename" });
    fireEvent.mouseDown(dialog);
    fireEvent.mouseDown(screen.getByLabelText("first"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(dialog.parentElement!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("lets Escape close only the menu opened over it", async () => {
    const closeModal = vi.fn();
    const closeMenu = vi.fn();
    const { user } = renderView(
      <Modal onClose={closeModal}>
        <ContextMenu at={{ x: 0, y: 0 }} items={[{ label: "Copy" }]} onClose={closeMenu} />
      </Modal>,
    );
    await user.keyboard("{Escape}");
    expect(closeMenu).toHaveBeenCalledTimes(1);
    expect(closeModal).not.toHaveBeenCalled();
  });
});

describe("FormDialog", () => {
  function renderForm(props: { disabled?: boolean; staysOpen?: boolean }) {
    const onSubmit = vi.fn();
    const onClose = vi.fn();
    const view = renderView(
      <FormDialog header="New word" action="Add" onSubmit={onSubmit} onClose={onClose} {...props}>
        <FieldRow label="Word" value="splendid" autoFocus />
      </FormDialog>,
    );
    return { ...view, onSubmit, onClose };
  }

  it.each([
    ["submits and closes", {}, 1, 1],
    ["stays open when asked", { staysOpen: true }, 1, 0],
    ["does nothing while disabled", { disabled: true }, 0, 0],
  ])("Enter %s", async (_name, props, submits, closes) => {
    const { user, onSubmit, onClose } = renderForm(props);
    expect(document.activeElement).toBe(screen.getByLabelText("Word"));
    await user.keyboard("{Enter}");
    // A disabled submit button blocks the implicit submission; the form checks again in case it is not.
    fireEvent.submit(screen.getByRole("dialog").querySelector("form")!);
    expect(onSubmit).toHaveBeenCalledTimes(submits * 2);
    expect(onClose).toHaveBeenCalledTimes(closes * 2);
  });

  it("cancels through onClose without submitting", async () => {
    const { user, onSubmit, onClose } = renderForm({});
    await user.click(screen.getByText("Cancel"));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onSubmit).not.toHaveBeenCalled();
  });
});

describe("FieldRow", () => {
  it.each([
    ["", 1],
    ["one", 1],
    ["a\nb\nc", 3],
    [Array(10).fill("line").join("\n"), 6],
  ])("shows %j in %i rows", (value, rows) => {
    expect(fieldRows(value)).toBe(rows);
    renderView(<FieldRow label="Text" value={value} multiline />);
    expect(screen.getByLabelText("Text").getAttribute("rows")).toBe(String(rows));
  });
});

describe("ContextMenu", () => {
  it.each([
    ["in the open", { x: 100, y: 100 }, 5, { left: 100, top: 100 }],
    ["at the bottom-right corner", { x: 1099, y: 759 }, 5, { left: 900, top: 614 }],
    ["tall, near the bottom", { x: 10, y: 700 }, 10, { left: 10, top: 484 }],
  ])("stays in the window %s", (_name, at, count, position) => {
    expect(contextMenuPosition(at, count, { width: 1100, height: 760 })).toEqual(position);
  });

  it("closes first, then runs the chosen item", async () => {
    const order: string[] = [];
    const { user } = renderView(
      <ContextMenu at={{ x: 0, y: 0 }} items={[{ label: "Delete", destructive: true, onSelect: () => order.push("run") }]} onClose={() => order.push("close")} />,
    );
    await user.click(screen.getByRole("menuitem", { name: "Delete" }));
    expect(order).toEqual(["close", "run"]);
  });

  it.each(["mousedown", "contextmenu"] as const)("closes on a %s outside", (kind) => {
    const onClose = vi.fn();
    renderView(
      <>
        <p>elsewhere</p>
        <ContextMenu at={{ x: 0, y: 0 }} items={[{ label: "Copy" }]} onClose={onClose} />
      </>,
    );
    fireEvent[kind === "mousedown" ? "mouseDown" : "contextMenu"](screen.getByRole("menuitem"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent[kind === "mousedown" ? "mouseDown" : "contextMenu"](screen.getByText("elsewhere"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("controls", () => {
  it("a switch reports the opposite value and carries its state for assistive technology", async () => {
    const onChange = vi.fn();
    const { user } = renderView(<Switch label="Sounds" on onChange={onChange} />);
    const control = screen.getByRole("switch", { name: "Sounds" });
    expect(control.getAttribute("aria-checked")).toBe("true");
    await user.click(control);
    expect(onChange).toHaveBeenCalledWith(false);
  });

  it("a segmented control moves its choice with the arrow keys, wrapping around", async () => {
    function Filter() {
      const [value, setValue] = useState("all");
      return (
        <SegmentedControl
          label="Filter"
          value={value}
          onChange={setValue}
          options={[{ value: "all", label: "All", count: 1204 }, { value: "due", label: "Due" }, { value: "learned", label: "Learned" }]}
        />
      );
    }
    const { user } = renderView(<Filter />);
    expect(screen.getByRole("radio", { name: "All 1,204" }).getAttribute("aria-checked")).toBe("true");
    await user.tab();
    await user.keyboard("{ArrowLeft}");
    expect(screen.getByRole("radio", { name: "Learned" }).getAttribute("aria-checked")).toBe("true");
    expect(document.activeElement).toBe(screen.getByRole("radio", { name: "Learned" }));
    await user.keyboard("{ArrowRight}{ArrowRight}");
    expect(screen.getByRole("radio", { name: "Due" }).getAttribute("aria-checked")).toBe("true");
  });

  it("a select answers the chosen value, by keyboard too", async () => {
    const onChange = vi.fn();
    const { user } = renderView(
      <Select label="Language" value="de" onChange={onChange} options={[{ value: "de", label: "German" }, { value: "fr", label: "French" }]} />,
    );
    await user.selectOptions(screen.getByRole("combobox", { name: "Language" }), "fr");
    expect(onChange).toHaveBeenLastCalledWith("fr");
  });
});

describe("SearchField", () => {
  it("takes Ctrl+F or Meta+F from anywhere, and clears", async () => {
    const onChange = vi.fn();
    const { user } = renderView(
      <>
        <button>elsewhere</button>
        <SearchField value="zebra" onChange={onChange} prompt="Search words" />
      </>,
    );
    await user.click(screen.getByText("elsewhere"));
    for (const chord of ["{Control>}f{/Control}", "{Meta>}f{/Meta}"]) {
      screen.getByText("elsewhere").focus();
      await user.keyboard(chord);
      expect(document.activeElement).toBe(screen.getByLabelText("Search words"));
    }
    await user.click(screen.getByRole("button", { name: "Clear" }));
    expect(onChange).toHaveBeenCalledWith("");
  });

  it("leaves Ctrl+F alone on a page without one", () => {
    renderView(<p>nothing to search</p>);
    const event = new KeyboardEvent("keydown", { key: "f", ctrlKey: true, cancelable: true });
    act(() => void window.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(false);
  });
});

describe("EmptyState", () => {
  it.each([
    [{ title: "No words yet", detail: "Save some." }, "No words yet", "Save some."],
    [{ title: "No words yet", detail: "Save some.", search: "" }, "No Results", "Check the spelling or try a new search."],
    [{ title: "No words yet", search: "zebra" }, "No Results for “zebra”", "Check the spelling or try a new search."],
  ])("%o shows %s", (props, title, detail) => {
    const { container } = renderView(<EmptyState {...props} />);
    expect(container.textContent).toBe(title + detail);
    expect(container.querySelector("svg")?.getAttribute("aria-hidden")).toBe("true");
  });
});
