// The schema library as every module uses it. Its compiled object parsers cost more to build than they save on
// the small messages this program reads, and each was built on the first message of its kind, at start.
import { z } from "zod";

z.config({ jitless: true });

export { z };
