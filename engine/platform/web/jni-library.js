// The JavaScript side of the browser build's JNI function table (WebJni.cpp):
// each import hands its call to the page's host, `Module.jni` (web/page/host/jni.js),
// which keeps the objects, classes and methods the handles name.
mergeInto(LibraryManager.library, {
    anvil_jni_find_class: function(name) {
        return Module.jni.findClass(UTF8ToString(name));
    },
    anvil_jni_object_class: function(object) {
        return Module.jni.objectClass(object);
    },
    anvil_jni_method: function(type, name, signature, isStatic) {
        return Module.jni.method(type, UTF8ToString(name), UTF8ToString(signature), isStatic !== 0);
    },
    anvil_jni_call: function(target, method, args, result) {
        return Module.jni.call(target, method, args, result);
    },
    anvil_jni_new_global: function(object) {
        return Module.jni.newGlobal(object);
    },
    anvil_jni_delete: function(object) {
        return Module.jni.release(object);
    },
    anvil_jni_exception: function(take) {
        return Module.jni.exception(take !== 0);
    },
    anvil_jni_exception_clear: function() {
        return Module.jni.clearException();
    },
    anvil_jni_throw: function(throwable) {
        return Module.jni.throwAgain(throwable);
    },
    anvil_jni_new_string: function(units, length) {
        return Module.jni.newString(units, length);
    },
    anvil_jni_string_length: function(text) {
        return Module.jni.stringLength(text);
    },
    anvil_jni_string_region: function(text, start, length, out) {
        return Module.jni.stringRegion(text, start, length, out);
    },
    anvil_jni_array_length: function(array) {
        return Module.jni.arrayLength(array);
    },
    anvil_jni_array_region: function(array, start, length, out, kind) {
        return Module.jni.arrayRegion(array, start, length, out, String.fromCharCode(kind));
    },
    anvil_jni_new_array: function(kind, length) {
        return Module.jni.newArray(String.fromCharCode(kind), length);
    },
    anvil_jni_set_array_region: function(array, start, length, input, kind) {
        return Module.jni.setArrayRegion(array, start, length, input, String.fromCharCode(kind));
    },
});
