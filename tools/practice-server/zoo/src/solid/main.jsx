import { lazy } from "solid-js";
import { render } from "solid-js/web";
import { Route, Router } from "@solidjs/router";

const PatientHistory = lazy(() => import("./PatientHistory.jsx"));

render(
  () => (
    <Router>
      <Route path="/patients/view/:id" component={PatientHistory} />
    </Router>
  ),
  document.getElementById("app"),
);
