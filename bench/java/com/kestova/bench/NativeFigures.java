package com.kestova.bench;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.Map;

/** The figures a native benchmark harness leaves for its Java twin: one "name value" pair per line. */
final class NativeFigures {

    private NativeFigures() {
    }

    static Map<String, Double> read(Path file) throws IOException {
        Map<String, Double> figures = new HashMap<>();
        for (String line : Files.readAllLines(file, StandardCharsets.UTF_8)) {
            String[] parts = line.trim().split(" ");
            if (parts.length == 2) {
                figures.put(parts[0], Double.parseDouble(parts[1]));
            }
        }
        return figures;
    }
}
