package com.quorvane.Anvilcrest;

import com.sun.net.httpserver.HttpExchange;
import com.sun.net.httpserver.HttpServer;

import java.io.IOException;
import java.io.InputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;

/**
 * The game server of a replay (--replay-server), on 127.0.0.1: the n-th
 * request the game sends gets the recording's n-th reply, held back until the
 * scenario's `server-reply n` hands it over, so the game takes it up at the
 * frame it did in the recorded session. No database is involved.
 */
final class ReplayServer {
    /** How long a replay waits for the game to ask for the next reply. */
    private static final long REQUEST_BOUND_MILLIS = 10_000;
    private static final long HOLD_BOUND_SECONDS = 600;

    private final List<ServerReplies.Reply> mReplies;
    private final HttpServer mServer;
    // What the game asked, in order, and the hand-over of each recorded reply; guarded by this.
    private final List<String> mAsked = new ArrayList<>();
    private final List<CountDownLatch> mReleases = new ArrayList<>();

    ReplayServer(List<ServerReplies.Reply> replies) throws IOException {
        mReplies = replies;
        for (int i = 0; i < replies.size(); ++i) {
            mReleases.add(new CountDownLatch(1));
        }
        mServer = HttpServer.create(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 0);
        mServer.setExecutor(Executors.newCachedThreadPool(task -> {
            Thread thread = new Thread(task, "replay server");
            thread.setDaemon(true);
            return thread;
        }));
        mServer.createContext("/", this::answer);
        mServer.start();
    }

    /** Where the game is to send its requests: HOST:PORT. */
    String address() {
        return "127.0.0.1:" + mServer.getAddress().getPort();
    }

    private void answer(HttpExchange exchange) throws IOException {
        try (exchange; InputStream in = exchange.getRequestBody()) {
            in.readAllBytes();
            int index;
            synchronized (this) {
                index = mAsked.size();
                mAsked.add(exchange.getRequestMethod() + " " + exchange.getRequestURI());
                notifyAll();
            }
            // A request beyond the recording, or one the replay fails on, is never answered.
            if (index >= mReplies.size() || !mReleases.get(index).await(HOLD_BOUND_SECONDS, TimeUnit.SECONDS)) {
                return;
            }
            ServerReplies.Reply reply = mReplies.get(index).forReplay(AnvilcrestActivity.guestKey());
            if (reply.status() == 0) {
                return; // the recorded server gave no answer either
            }
            reply.headers().forEach(header -> exchange.getResponseHeaders().add(header.getKey(), header.getValue()));
            exchange.sendResponseHeaders(reply.status(), reply.body().length == 0 ? -1 : reply.body().length);
            exchange.getResponseBody().write(reply.body());
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    /**
     * server-reply N: waits for the game's N-th request, checks it is the
     * recorded one, and hands the reply over before the next frame.
     */
    void handOver(int number) throws Exception {
        if (number < 1 || number > mReplies.size()) {
            throw new ScenarioRunner.StepFailed("the recording has no server reply " + number + " (it has "
                    + mReplies.size() + ")");
        }
        String expected = mReplies.get(number - 1).request();
        String asked = awaitRequest(number - 1);
        if (asked == null) {
            throw new ScenarioRunner.StepFailed("the game did not ask the server for reply " + number + " ("
                    + expected + ") within " + REQUEST_BOUND_MILLIS + " ms");
        }
        if (!asked.equals(expected)) {
            throw new ScenarioRunner.StepFailed("the game asked the server for " + asked + " where the recording has "
                    + expected + " (reply " + number + ")");
        }
        if (!ServerReplies.deliver(mReleases.get(number - 1)::countDown)) {
            throw new ScenarioRunner.StepFailed("the game did not take up server reply " + number + " (" + expected
                    + ") within " + ServerReplies.DELIVERY_BOUND_MILLIS + " ms");
        }
    }

    private synchronized String awaitRequest(int index) throws InterruptedException {
        long deadline = System.currentTimeMillis() + REQUEST_BOUND_MILLIS;
        while (mAsked.size() <= index) {
            long left = deadline - System.currentTimeMillis();
            if (left <= 0) {
                return null;
            }
            wait(left);
        }
        return mAsked.get(index);
    }

    void stop() {
        mServer.stop(0);
    }
}
