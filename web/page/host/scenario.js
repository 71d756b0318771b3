// A scenario, as the desktop host reads it (its command list is host/…/Scenario.java's, and the files
// are tools/scenarios/*.txt, unchanged): one command a line; blank lines and lines starting with '#'
// are skipped; coordinates are design units (1280 × 720, origin bottom-left); times are seconds. The
// page reads the files from its server (`include FILE` relative to the including one).

/** A line that is not a command; the message names the line. */
export class ScriptError extends Error {}

/** The SIGNATURE of a recorded purchase-ok whose store signs inside the receipt (the App Store). */
export const NO_SIGNATURE = "-";

const kValueName = /\$\{([A-Za-z0-9_-]+)\}/g;
// The commands whose text is a file they write.
const kOutputs = ["screenshot", "window-shot", "dump"];

function number(text, name, min, max) {
    const value = Number(text);
    if (text === undefined || text === "" || Number.isNaN(value)) throw new ScriptError(`${name} is not a number: ${text}`);
    if (!(value >= min && value <= max)) throw new ScriptError(`${name} must lie between ${min.toFixed(1)} and ${max.toFixed(1)}: ${text}`);
    return value;
}

function integer(text) {
    if (!/^[-+]?\d+$/.test(text ?? "") || Math.abs(Number(text)) > 2147483647) throw new ScriptError(`not an integer: ${text}`);
    return Number(text);
}

function exactly(words, count, what) {
    if (words.length !== count) throw new ScriptError(`expects ${what}`);
    return words;
}

function step(line, source, command, numbers = [], word = null, text = null) {
    return { line, source, command, numbers, word, text, where: `${line}: ${source}` };
}

function numbers(line, source, command, words, name, min, max) {
    const value = number(exactly(words, 1, name)[0], name, min, max);
    if (command !== "wait" && command !== "realtime" && !Number.isInteger(value)) throw new ScriptError(`${name} must be a whole number`);
    return step(line, source, command, [value]);
}

/** One line's step; throws a ScriptError for a line that is no command. */
export function parse(line, source) {
    const space = source.indexOf(" ");
    const command = space < 0 ? source : source.slice(0, space);
    const rest = space < 0 ? "" : source.slice(space + 1).trim();
    const words = rest === "" ? [] : rest.split(/\s+/);
    switch (command) {
        case "frames": return numbers(line, source, command, words, "N", 0, 1e6);
        case "wait": case "realtime": return numbers(line, source, command, words, "SECONDS", 0, 600);
        case "tapping":
            return step(line, source, command, [number(exactly(words, 3, "SECONDS X Y")[0], "SECONDS", 0, 600),
                number(words[1], "X", 0, 1280), number(words[2], "Y", 0, 720)]);
        case "click": case "touch-down": case "touch-move": case "touch-up":
            return step(line, source, command, [number(exactly(words, 2, "X Y")[0], "X", 0, 1280), number(words[1], "Y", 0, 720)]);
        case "tap": {
            if (words.length !== 2 && words.length !== 3) throw new ScriptError("expects X Y [HOLD]");
            const hold = words.length === 3 ? number(words[2], "HOLD", 0, 1e6) : 1;
            if (!Number.isInteger(hold)) throw new ScriptError("HOLD must be a whole number");
            return step(line, source, command, [number(words[0], "X", 0, 1280), number(words[1], "Y", 0, 720), hold]);
        }
        case "seed": case "clock": return numbers(line, source, command, words, "N", 0, 1e15);
        case "client-target": return step(line, source, command, [integer(exactly(words, 1, "one integer")[0])]);
        case "language": {
            const language = exactly(words, 1, "ko or en")[0];
            if (language !== "ko" && language !== "en") throw new ScriptError("expects ko or en");
            return step(line, source, command, [], language);
        }
        case "google-play-id": return step(line, source, command, [], exactly(words, 1, "an ID")[0]);
        case "recording": exactly(words, 0, "nothing"); return step(line, source, command);
        case "end": return step(line, source, command, [integer(exactly(words, 2, "LINES REQUESTS")[0]), integer(words[1])]);
        case "room-call": {
            if (words.length < 2) throw new ScriptError("needs METHOD RESULT [TEXT]");
            const parts = rest.split(/\s+/);
            const text = parts.length > 2 ? rest.slice(rest.indexOf(parts[1], parts[0].length) + parts[1].length).trim() : null;
            return step(line, source, command, [integer(parts[1])], parts[0], text);
        }
        case "server-reply": return numbers(line, source, command, words, "N", 1, 1e6);
        case "screen": return step(line, source, command, [], exactly(words, 1, "a NAME")[0]);
        case "mojise": case "purchase-fail": return step(line, source, command, [integer(exactly(words, 1, "one integer")[0])]);
        case "quit": return numbers(line, source, command, words, "STATUS", 0, 255);
        case "wait-visible":
            return step(line, source, command, [integer(exactly(words, 2, "TAG TIMEOUT")[0]), number(words[1], "TIMEOUT", 0.001, 600)]);
        case "absent":
            return step(line, source, command, [integer(exactly(words, 2, "TAG SECONDS")[0]), number(words[1], "SECONDS", 0.001, 600)]);
        case "room-status": case "room-user":
            return step(line, source, command, [integer(exactly(words, 2, "two integers")[0]), integer(words[1])]);
        case "reward":
            return step(line, source, command, [words.length === 0 ? 1 : number(exactly(words, 1, "an optional count")[0], "N", 1, 100)]);
        case "purchase-ok":
            if (words.length === 1) throw new ScriptError("expects nothing, or SIGNATURE RECEIPT");
            return step(line, source, command, [], words.length ? words[0] : null, words.length ? rest.slice(words[0].length).trim() : null);
        case "back": case "pause": case "resume": case "ads-loaded": case "ads-closed": case "purchase-altered":
        case "store-refund": case "webview-closed":
            exactly(words, 0, "nothing");
            return step(line, source, command);
        case "type": return step(line, source, command, [], null, rest);
        case "screenshot": case "window-shot": case "dump": case "expect-dump":
            if (rest === "") throw new ScriptError("needs a PATH");
            return step(line, source, command, [], null, rest);
        case "room-message":
            if (words.length < 2) throw new ScriptError("needs SENDER TEXT");
            return step(line, source, command, [], words[0], rest.slice(words[0].length).trim());
        case "wait-dump": {
            const last = rest.lastIndexOf(" ");
            if (last < 0) throw new ScriptError("needs REGEX TIMEOUT");
            const pattern = rest.slice(0, last).trim();
            try {
                new RegExp(pattern);
            } catch {
                throw new ScriptError(`not a regular expression: ${pattern}`);
            }
            return step(line, source, command, [number(rest.slice(last + 1), "TIMEOUT", 0.001, 600)], null, pattern);
        }
        case "wait-log": case "no-log": {
            const what = command === "wait-log" ? "TIMEOUT" : "SECONDS";
            const last = rest.lastIndexOf(" ");
            if (last < 0) throw new ScriptError(`needs TEXT ${what}`);
            return step(line, source, command, [number(rest.slice(last + 1), what, 0.001, 600)], null, rest.slice(0, last).trim());
        }
        default: throw new ScriptError("unknown command");
    }
}

function substitute(source, values) {
    return source.replace(kValueName, (_, name) => {
        if (!(name in values)) throw new ScriptError(`no value for \${${name}} (let it, or --let it)`);
        return values[name];
    });
}

async function fetchScript(url) {
    const reply = await fetch(url, { cache: "no-store" });
    if (!reply.ok) throw new ScriptError(`no such file: ${url}`);
    return new TextDecoder("utf-8", { fatal: true }).decode(await reply.arrayBuffer());
}

async function readInto(url, steps, including, values) {
    if (including.includes(url)) throw new ScriptError(`${including[including.length - 1]}: includes itself through ${url}`);
    including.push(url);
    let text;
    try {
        text = await fetchScript(url);
    } catch (error) {
        throw new ScriptError(error instanceof TypeError ? `${url}: not UTF-8 text` : error.message);
    }
    const name = url.slice(url.lastIndexOf("/") + 1);
    const lines = text.split(/\r?\n/);
    for (let i = 0; i < lines.length; ++i) {
        let source = lines[i].trim();
        if (source === "" || source.startsWith("#")) continue;
        const where = `${url}: line ${i + 1}: ${source}: `;
        try {
            if (source.startsWith("let ")) {
                const let_ = source.slice(4).trim().split(/\s+/);
                const valueName = let_[0];
                if (let_.length < 2 || !/^[A-Za-z0-9_-]+$/.test(valueName)) throw new ScriptError("expects NAME VALUE");
                if (!(valueName in values)) values[valueName] = source.slice(4).trim().slice(valueName.length).trim();
                continue;
            }
            source = substitute(source, values);
            if (source.startsWith("include ")) {
                const included = new URL(source.slice(8).trim(), url).href;
                await readInto(included, steps, including, values);
                continue;
            }
            steps.push(parse(`${name} line ${i + 1}`, source));
        } catch (error) {
            if (!(error instanceof ScriptError)) throw error;
            throw new ScriptError(error.message.startsWith("/") || error.message.includes(": line ") || error.message.includes("includes itself")
                ? error.message : where + error.message);
        }
    }
    // The recorded scene of an expect-dump sits beside the scenario.
    for (const s of steps) if (s.command === "expect-dump" && !s.text.includes("://")) s.text = new URL(s.text, url).href;
    including.pop();
}

/**
 * The steps of the scenarios at `urls`, one after the other, and of the files they include, as one
 * file including each in turn would give them; `values` win over their `let` lines.
 */
export async function readScenarios(urls, values = {}) {
    const steps = [];
    const known = { ...values };
    for (const url of urls) await readInto(new URL(url, location.href).href, steps, [], known);
    if (steps.length === 0) throw new ScriptError(`${urls.join(", ")}: nothing to play (the files hold no steps)`);
    return steps;
}

export function isOutput(command) {
    return kOutputs.includes(command);
}
