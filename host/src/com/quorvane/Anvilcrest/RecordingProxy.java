package com.quorvane.Anvilcrest;

import com.sun.net.httpserver.HttpExchange;
import com.sun.net.httpserver.HttpServer;

import java.io.IOException;
import java.io.InputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.HttpRequest;
import java.net.http.HttpResponse;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;

/**
 * Stands between the game and its server while the window plays, on
 * 127.0.0.1: forwards every request, and hands each reply to the recorder,
 * which passes it on to the game between two frames and notes at which.
 */
final class RecordingProxy {
    // What the client library sets itself, or what belongs to one connection only.
    private static final Set<String> UNFORWARDED = Set.of("host", "content-length", "connection", "expect",
            "upgrade", "transfer-encoding", "keep-alive", "date");
    private static final Duration SERVER_BOUND = Duration.ofSeconds(60);

    private final HttpServer mServer;
    private final HttpClient mClient = HttpClient.newBuilder().connectTimeout(Duration.ofSeconds(30)).build();
    private final String mTarget;
    private final SessionRecorder mRecorder;

    /** A proxy to the game server at `target` (HOST:PORT). */
    RecordingProxy(String target, SessionRecorder recorder) throws IOException {
        mTarget = target;
        mRecorder = recorder;
        mServer = HttpServer.create(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 0);
        mServer.setExecutor(Executors.newCachedThreadPool(task -> {
            Thread thread = new Thread(task, "recording proxy");
            thread.setDaemon(true);
            return thread;
        }));
        mServer.createContext("/", this::forward);
        mServer.start();
    }

    /** Where the game is to send its requests: HOST:PORT. */
    String address() {
        return "127.0.0.1:" + mServer.getAddress().getPort();
    }

    private void forward(HttpExchange exchange) throws IOException {
        try (exchange) {
            String path = exchange.getRequestURI().toString();
            byte[] body;
            try (InputStream in = exchange.getRequestBody()) {
                body = in.readAllBytes();
            }
            ServerReplies.Reply reply = ask(exchange.getRequestMethod(), path, exchange, body);
            CountDownLatch handedOver = new CountDownLatch(1);
            mRecorder.serverReply(reply, handedOver::countDown);
            if (!handedOver.await(SERVER_BOUND.toSeconds(), TimeUnit.SECONDS) || reply.status() == 0) {
                return; // closed unanswered, as the server left it
            }
            reply.headers().forEach(header -> exchange.getResponseHeaders().add(header.getKey(), header.getValue()));
            exchange.sendResponseHeaders(reply.status(), reply.body().length == 0 ? -1 : reply.body().length);
            exchange.getResponseBody().write(reply.body());
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private ServerReplies.Reply ask(String method, String path, HttpExchange exchange, byte[] body)
            throws InterruptedException {
        HttpRequest.Builder request = HttpRequest.newBuilder(URI.create("http://" + mTarget + path))
                .timeout(SERVER_BOUND).method(method, HttpRequest.BodyPublishers.ofByteArray(body));
        exchange.getRequestHeaders().forEach((name, values) -> {
            if (!UNFORWARDED.contains(name.toLowerCase())) {
                values.forEach(value -> request.header(name, value));
            }
        });
        try {
            HttpResponse<byte[]> response = mClient.send(request.build(), HttpResponse.BodyHandlers.ofByteArray());
            List<Map.Entry<String, String>> headers = new ArrayList<>();
            response.headers().map().forEach((name, values) -> {
                if (!UNFORWARDED.contains(name.toLowerCase()) && !name.startsWith(":")) {
                    values.forEach(value -> headers.add(Map.entry(name, value)));
                }
            });
            return new ServerReplies.Reply(method, path, response.statusCode(), headers, response.body());
        } catch (IOException | IllegalArgumentException e) {
            AnvilcrestActivity.log("recorder: the game server did not answer " + method + " " + path + ": " + e);
            return new ServerReplies.Reply(method, path, 0, List.of(), new byte[0]);
        }
    }

    void stop() {
        mServer.stop(0);
    }
}
