package com.quorvane.Anvilcrest;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

/**
 * Pages the game opens from its own package ("file:///android_asset/script/x.html"
 * on the phone) are looked up in the resource folders, in search order.
 */
final class PackagedPages {
    private static final String PACKAGE_PREFIX = "file:///android_asset/";

    private final List<Path> mFolders;

    PackagedPages(List<Path> folders) {
        mFolders = List.copyOf(folders);
    }

    /** The file of a packaged page, or null when `url` is no packaged page or the page is missing. */
    Path resolve(String url) {
        if (url == null || !url.startsWith(PACKAGE_PREFIX)) {
            return null;
        }
        String name = url.substring(PACKAGE_PREFIX.length());
        if (name.isEmpty() || name.contains("..")) {
            return null;
        }
        for (Path folder : mFolders) {
            Path page = folder.resolve(name);
            if (Files.isRegularFile(page)) {
                return page;
            }
        }
        return null;
    }
}
