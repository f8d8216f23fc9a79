import { signal } from "@preact/signals";

// The history on show, shared by whatever part of the page wants it.
export const current = signal({ id: null, history: null, failed: false });
