package com.quorvane.engine;

/**
 * One request of the game to its server and the answer it got, as the
 * engine's HTTP client saw them: `number` is the request's place among all the
 * process has sent (from 1), `sent` its body; `status` is 0 when no answer
 * arrived, and `error` says why the request failed (empty when it succeeded).
 */
public record ServerExchange(long number, String method, String url, byte[] sent, int status, byte[] body,
        String error) {
}
