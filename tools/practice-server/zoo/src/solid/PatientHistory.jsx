import { createResource, ErrorBoundary, For, Suspense } from "solid-js";
import { useParams } from "@solidjs/router";
import { history } from "./store.js";

export default function PatientHistory() {
  const params = useParams();
  const [notes] = createResource(() => params.id, history);
  return (
    <div id="patientHistory">
      <ErrorBoundary fallback={<p class="error" role="alert">The history could not be loaded.</p>}>
        <Suspense fallback={<p aria-busy="true">Loading…</p>}>
          <For each={notes()?.entries}>{(entry) => <div class="entry" innerHTML={entry} />}</For>
        </Suspense>
      </ErrorBoundary>
    </div>
  );
}
