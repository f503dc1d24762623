// Runs the cloud stand-in on 127.0.0.1:8787 (or the port given) until it is stopped.

import { APP_ORIGIN, startCloudStandIn } from "./server.ts";

const port = Number(process.env.QUILLMERE_CLOUD_STANDIN_PORT ?? 8787);
const standIn = await startCloudStandIn({ port, allowedOrigins: [APP_ORIGIN] });
process.stdout.write(`cloud stand-in listening on ${standIn.url}\n`);
const stop = () => void standIn.close().then(() => process.exit(0));
process.on("SIGTERM", stop);
process.on("SIGINT", stop);
