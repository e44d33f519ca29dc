// Runs the formatting table inside the page's engine and shows what failed.
import type { HarnessViews } from "../testing/harness/views";
import { failedIntlCases, intlCases } from "./intl.cases";

function IntlResults() {
  const failed = failedIntlCases();
  return (
    <pre id="intl-results" data-count={intlCases.length}>
      {JSON.stringify(failed)}
    </pre>
  );
}

export default {
  intl: { render: () => <IntlResults />, width: 800, height: 600 },
} satisfies HarnessViews;
