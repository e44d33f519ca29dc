// What the front end exchanges with the backend: the session's messages and the library records they carry.
export * from "./messages";
export * from "./records";
export { date, int, num, opt, parseIsoDate, randomId, uuid } from "./wire";
