// The Java side of the browser build's JNI (engine/platform/web/WebJni.cpp).
//
// Native code holds references as handles: numbers that index this object table. A handle the native
// side received as a call's argument, or made itself, is released by whoever made it, as JNI's local
// references are (the engine and the module delete every one they make; the host releases those it
// makes for a call when the call returns). Classes are plain objects of JavaScript functions, keyed
// by each method's name and JNI signature, such as "getProperty(Ljava/lang/String;)Ljava/lang/String;".

const kNull = 0;

// A JNI signature's argument and result types, "(ILjava/lang/String;)V" → [["I", "L"], "V"].
export function signatureTypes(signature) {
    const types = [];
    let at = 1;
    while (signature[at] !== ")") {
        const start = at;
        while (signature[at] === "[") at += 1;
        if (signature[at] === "L") at = signature.indexOf(";", at);
        types.push(signature[start]);
        at += 1;
    }
    return [types, signature[at + 1]];
}

// A Java exception as the host throws it: its class and message.
export class JavaException extends Error {
    constructor(javaClass, message) {
        super(`${javaClass}: ${message}`);
        this.javaClass = javaClass;
    }
}

export class Jni {
    constructor(module, log) {
        this.module = module;
        this.log = log; // where a method's failure is told
        this.objects = [null]; // handle 0 is null
        this.unused = [];
        this.classes = new Map(); // name → { name, statics, methods }
        this.methods = [null]; // method ids
        this.methodIds = new Map();
        this.pending = kNull; // the pending exception's handle
    }

    // ---- the host's side

    /** Makes a class visible to FindClass: `statics` and `methods` by "name(signature)". */
    defineClass(name, statics = {}, methods = {}) {
        const type = { name, statics, methods };
        this.classes.set(name, type);
        return type;
    }

    /** A new handle of `value` (a JavaScript string, a typed array, a class); 0 for null. */
    ref(value) {
        if (value === null || value === undefined) return kNull;
        const handle = this.unused.length ? this.unused.pop() : this.objects.length;
        this.objects[handle] = value;
        return handle;
    }

    value(handle) {
        return handle ? this.objects[handle] : null;
    }

    release(handle) {
        if (!handle || this.objects[handle] === undefined) return;
        this.objects[handle] = undefined;
        this.unused.push(handle);
    }

    /** How many objects native code holds, for a test that nothing leaks. */
    liveObjects() {
        return this.objects.filter((value) => value !== undefined && value !== null).length;
    }

    /** Runs `call` with a handle made for each value of `values`, released when it returns. */
    withRefs(values, call) {
        const handles = values.map((value) => this.ref(value));
        try {
            return call(...handles);
        } finally {
            handles.forEach((handle) => this.release(handle));
        }
    }

    // ---- the calls of WebJni.cpp

    findClass(name) {
        const type = this.classes.get(name);
        if (!type) return this.fail(new JavaException("java.lang.NoClassDefFoundError", name));
        return this.ref(type);
    }

    objectClass(handle) {
        const object = this.value(handle);
        const name = typeof object === "string" ? "java/lang/String" : object && object.javaClass;
        return name && this.classes.has(name) ? this.ref(this.classes.get(name)) : kNull;
    }

    method(typeHandle, name, signature, isStatic) {
        const type = this.value(typeHandle);
        const key = `${type ? type.name : "?"}.${name}${signature}${isStatic ? " static" : ""}`;
        if (this.methodIds.has(key)) return this.methodIds.get(key);
        const table = type && (isStatic ? type.statics : type.methods);
        const fn = table && table[name + signature];
        if (!fn) return this.fail(new JavaException("java.lang.NoSuchMethodError", key));
        const [argumentTypes, resultType] = signatureTypes(signature);
        this.methods.push({ fn, key, argumentTypes, resultType });
        this.methodIds.set(key, this.methods.length - 1);
        return this.methods.length - 1;
    }

    call(targetHandle, methodId, args, result) {
        const method = this.methods[methodId];
        const values = method.argumentTypes.map((type, i) => this.readValue(type, args + 8 * i));
        let returned;
        try {
            returned = method.fn.apply(this.value(targetHandle), values);
        } catch (error) {
            this.log(`${method.key} threw ${error.stack || error}`);
            this.fail(error instanceof JavaException ? error : new JavaException("java.lang.RuntimeException", String(error)));
            return 0;
        }
        this.writeValue(method.resultType, result, returned);
        return 1;
    }

    newGlobal(handle) {
        return this.ref(this.value(handle));
    }

    exception(take) {
        if (!this.pending) return 0;
        return take ? this.ref(this.value(this.pending)) : 1;
    }

    clearException() {
        this.release(this.pending);
        this.pending = kNull;
    }

    throwAgain(handle) {
        this.clearException();
        this.pending = this.ref(this.value(handle));
    }

    newString(units, length) {
        const heap = this.module.HEAPU16.subarray(units >> 1, (units >> 1) + length);
        let text = "";
        for (let at = 0; at < heap.length; at += 8192) text += String.fromCharCode(...heap.subarray(at, at + 8192));
        return this.ref(text);
    }

    stringLength(handle) {
        return this.value(handle).length;
    }

    stringRegion(handle, start, length, out) {
        const text = this.value(handle);
        const heap = this.module.HEAPU16;
        for (let i = 0; i < length; ++i) heap[(out >> 1) + i] = text.charCodeAt(start + i);
    }

    arrayLength(handle) {
        return this.value(handle).length;
    }

    arrayRegion(handle, start, length, out, kind) {
        this.heapOf(kind).set(this.value(handle).subarray(start, start + length), out / this.sizeOf(kind));
    }

    newArray(kind, length) {
        return this.ref(kind === "B" ? new Int8Array(length) : kind === "I" ? new Int32Array(length) : new Float32Array(length));
    }

    setArrayRegion(handle, start, length, input, kind) {
        const from = input / this.sizeOf(kind);
        this.value(handle).set(this.heapOf(kind).subarray(from, from + length), start);
    }

    // ---- helpers

    fail(exception) {
        this.clearException();
        this.pending = this.ref(exception);
        return kNull;
    }

    sizeOf(kind) {
        return kind === "B" ? 1 : 4;
    }

    heapOf(kind) {
        return kind === "B" ? this.module.HEAP8 : kind === "I" ? this.module.HEAP32 : this.module.HEAPF32;
    }

    readValue(type, at) {
        const m = this.module;
        switch (type) {
            case "Z": return m.HEAPU8[at] !== 0;
            case "B": return m.HEAP8[at];
            case "C": return m.HEAPU16[at >> 1];
            case "S": return m.HEAP16[at >> 1];
            case "J": return m.HEAPU32[at >> 2] + m.HEAP32[(at >> 2) + 1] * 4294967296;
            case "F": return m.HEAPF32[at >> 2];
            case "D": return m.HEAPF64[at >> 3];
            case "L": case "[": return this.value(m.HEAP32[at >> 2]);
            default: return m.HEAP32[at >> 2];
        }
    }

    writeValue(type, at, value) {
        const m = this.module;
        switch (type) {
            case "V": return;
            case "Z": m.HEAPU8[at] = value ? 1 : 0; return;
            case "J": m.HEAP32[at >> 2] = Number(value) | 0; m.HEAP32[(at >> 2) + 1] = Math.floor(Number(value) / 4294967296); return;
            case "F": m.HEAPF32[at >> 2] = value; return;
            case "D": m.HEAPF64[at >> 3] = value; return;
            case "L": case "[": m.HEAP32[at >> 2] = this.ref(value); return;
            default: m.HEAP32[at >> 2] = value | 0;
        }
    }
}
