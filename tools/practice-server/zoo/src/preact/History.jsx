import { useEffect } from "preact/hooks";
import { useRoute } from "preact-iso";
import { fetchHistory } from "../api.js";
import { current } from "./store.js";

export default function History() {
  const { params } = useRoute();
  useEffect(() => {
    let gone = false;
    current.value = { id: params.id, history: null, failed: false };
    fetchHistory(params.id).then(
      (history) => gone || (current.value = { id: params.id, history, failed: false }),
      () => gone || (current.value = { id: params.id, history: null, failed: true }),
    );
    return () => (gone = true);
  }, [params.id]);
  const { history, failed } = current.value;
  if (failed)
    return (
      <div id="patientHistory">
        <p class="error" role="alert">The history could not be loaded.</p>
      </div>
    );
  if (!history)
    return (
      <div id="patientHistory">
        <div class="spinner" role="progressbar" aria-label="Loading" />
      </div>
    );
  return <div id="patientHistory" dangerouslySetInnerHTML={{ __html: history.historyHtml }} />;
}
