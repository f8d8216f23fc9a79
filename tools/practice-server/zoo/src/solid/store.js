import { createStore } from "solid-js/store";
import { fetchHistory } from "../api.js";

// Histories by patient: a visit asks the server once, a return to the patient reads the store.
const [histories, setHistories] = createStore({});

export async function history(id) {
  if (!histories[id]) setHistories(id, await fetchHistory(id));
  return histories[id];
}
