import { derived, writable } from "svelte/store";
import { fetchHistory } from "../api.js";

// The address as a store, kept up to date as the app moves about, and the patient it names.
export const path = writable(location.pathname);
addEventListener("popstate", () => path.set(location.pathname));
export const patientId = derived(path, ($path) => {
  const m = /^\/patients\/view\/([^/]+)$/.exec($path);
  return m ? decodeURIComponent(m[1]) : null;
});

// Histories by patient, loaded once.
export const histories = writable({});
export async function loadHistory(id) {
  const history = await fetchHistory(id);
  histories.update((all) => ({ ...all, [id]: history }));
}
