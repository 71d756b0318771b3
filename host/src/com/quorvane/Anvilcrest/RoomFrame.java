package com.quorvane.Anvilcrest;

import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * One frame of the room protocol (server/rooms/PROTOCOL.md): a flat JSON
 * object. Reading keeps the top level's strings, numbers and booleans (a
 * nested value is skipped); writing escapes texts as JSON asks. The frames
 * are the server's, small and of a known shape, so this is all the host needs.
 */
final class RoomFrame {
    /** A frame that is not a JSON object. */
    static final class Malformed extends Exception {
        private static final long serialVersionUID = 1L;

        Malformed(String message) {
            super(message);
        }
    }

    private final Map<String, Object> mFields;

    private RoomFrame(Map<String, Object> fields) {
        mFields = fields;
    }

    String text(String key) {
        Object value = mFields.get(key);
        return value instanceof String text ? text : "";
    }

    long number(String key) {
        Object value = mFields.get(key);
        return value instanceof Double number ? number.longValue() : 0;
    }

    // ---- writing

    /** {"op":OP, then the fields given as key, value pairs (String, Number or a list of texts)}. */
    static String request(String op, Object... fields) {
        StringBuilder out = new StringBuilder("{\"op\":");
        quote(out, op);
        for (int i = 0; i + 1 < fields.length; i += 2) {
            out.append(',');
            quote(out, (String) fields[i]);
            out.append(':');
            Object value = fields[i + 1];
            if (value instanceof Number) {
                out.append(value);
            } else if (value instanceof List<?> list) {
                out.append('[');
                for (int k = 0; k < list.size(); ++k) {
                    if (k > 0) {
                        out.append(',');
                    }
                    quote(out, String.valueOf(list.get(k)));
                }
                out.append(']');
            } else {
                quote(out, String.valueOf(value));
            }
        }
        return out.append('}').toString();
    }

    private static void quote(StringBuilder out, String text) {
        out.append('"');
        for (int i = 0; i < text.length(); ++i) {
            char c = text.charAt(i);
            switch (c) {
                case '"' -> out.append("\\\"");
                case '\\' -> out.append("\\\\");
                case '\n' -> out.append("\\n");
                case '\r' -> out.append("\\r");
                case '\t' -> out.append("\\t");
                default -> {
                    if (c < 0x20) {
                        out.append(String.format("\\u%04x", (int) c));
                    } else {
                        out.append(c);
                    }
                }
            }
        }
        out.append('"');
    }

    // ---- reading

    static RoomFrame parse(String text) throws Malformed {
        Reader reader = new Reader(text);
        reader.space();
        if (!reader.take('{')) {
            throw new Malformed("not an object");
        }
        Map<String, Object> fields = new HashMap<>();
        reader.space();
        if (!reader.take('}')) {
            do {
                reader.space();
                String key = reader.string();
                reader.space();
                reader.expect(':');
                Object value = reader.value();
                if (value != null) {
                    fields.put(key, value);
                }
                reader.space();
            } while (reader.take(','));
            reader.expect('}');
        }
        return new RoomFrame(fields);
    }

    private static final class Reader {
        private final String mText;
        private int mAt;

        Reader(String text) {
            mText = text;
        }

        void space() {
            while (mAt < mText.length() && Character.isWhitespace(mText.charAt(mAt))) {
                ++mAt;
            }
        }

        boolean take(char c) {
            if (mAt < mText.length() && mText.charAt(mAt) == c) {
                ++mAt;
                return true;
            }
            return false;
        }

        void expect(char c) throws Malformed {
            if (!take(c)) {
                throw new Malformed("expected '" + c + "' at " + mAt);
            }
        }

        /** A string, number or boolean; null for null and for a nested value, which is skipped. */
        Object value() throws Malformed {
            space();
            if (mAt >= mText.length()) {
                throw new Malformed("a value is missing");
            }
            char c = mText.charAt(mAt);
            if (c == '"') {
                return string();
            }
            if (c == '{' || c == '[') {
                skipNested();
                return null;
            }
            int start = mAt;
            while (mAt < mText.length() && "{}[],: \t\r\n".indexOf(mText.charAt(mAt)) < 0) {
                ++mAt;
            }
            String word = mText.substring(start, mAt);
            switch (word) {
                case "true":
                    return Boolean.TRUE;
                case "false":
                    return Boolean.FALSE;
                case "null":
                    return null;
                default:
                    try {
                        return Double.parseDouble(word);
                    } catch (NumberFormatException e) {
                        throw new Malformed("not a value: " + word);
                    }
            }
        }

        String string() throws Malformed {
            expect('"');
            StringBuilder out = new StringBuilder();
            while (mAt < mText.length()) {
                char c = mText.charAt(mAt++);
                if (c == '"') {
                    return out.toString();
                }
                if (c != '\\') {
                    out.append(c);
                    continue;
                }
                if (mAt >= mText.length()) {
                    break;
                }
                char escaped = mText.charAt(mAt++);
                switch (escaped) {
                    case 'n' -> out.append('\n');
                    case 'r' -> out.append('\r');
                    case 't' -> out.append('\t');
                    case 'b' -> out.append('\b');
                    case 'f' -> out.append('\f');
                    case 'u' -> {
                        if (mAt + 4 > mText.length()) {
                            throw new Malformed("a cut \\u escape");
                        }
                        try {
                            out.append((char) Integer.parseInt(mText.substring(mAt, mAt + 4), 16));
                        } catch (NumberFormatException e) {
                            throw new Malformed("a bad \\u escape");
                        }
                        mAt += 4;
                    }
                    default -> out.append(escaped);
                }
            }
            throw new Malformed("an unterminated string");
        }

        private void skipNested() throws Malformed {
            int depth = 0;
            while (mAt < mText.length()) {
                char c = mText.charAt(mAt);
                if (c == '"') {
                    string();
                    continue;
                }
                ++mAt;
                if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    if (--depth == 0) {
                        return;
                    }
                }
            }
            throw new Malformed("an unterminated value");
        }
    }
}
