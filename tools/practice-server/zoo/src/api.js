// The stand-in's history of a patient, as every page of the zoo asks for it (the sign-in cookie goes along).
export function historyAddress(id) {
  return "/api/patients/" + encodeURIComponent(id) + "/history";
}

export async function fetchHistory(id) {
  const response = await fetch(historyAddress(id), { credentials: "same-origin" });
  if (!response.ok) throw new Error("history: " + response.status);
  return response.json();
}
