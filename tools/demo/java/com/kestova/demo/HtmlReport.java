package com.kestova.demo;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/** The demo's index.html: one section per demo part, each with notes and captioned images. */
final class HtmlReport {

    /** A part of the report; sections add notes and figures in the order they should appear. */
    static final class Section {
        private final String title;
        private final String description;
        private final List<String> blocks = new ArrayList<>();
        private final List<String> figures = new ArrayList<>();

        private Section(String title, String description) {
            this.title = title;
            this.description = description;
        }

        /** An image file (relative to the report) with its caption. */
        void figure(String file, String caption) {
            figures.add("<figure><a href=\"" + escape(file) + "\"><img src=\"" + escape(file) + "\" alt=\""
                + escape(caption) + "\"></a><figcaption>" + escape(caption) + "</figcaption></figure>");
        }

        /** A line of text under the figures. */
        void note(String text) {
            blocks.add("<p>" + escape(text) + "</p>");
        }

        /** Preformatted text (a document) under the figures. */
        void code(String text) {
            blocks.add("<pre>" + escape(text) + "</pre>");
        }

        private String html() {
            return "<section><h2>" + escape(title) + "</h2><p>" + escape(description) + "</p>\n<div class=\"figures\">"
                + String.join("\n", figures) + "</div>\n" + String.join("\n", blocks) + "</section>\n";
        }
    }

    private final String title;
    private final List<Section> sections = new ArrayList<>();

    HtmlReport(String title) {
        this.title = title;
    }

    Section section(String sectionTitle, String description) {
        Section section = new Section(sectionTitle, description);
        sections.add(section);
        return section;
    }

    void write(Path file) throws IOException {
        StringBuilder html = new StringBuilder();
        html.append("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>").append(escape(title))
            .append("</title>\n<style>body{font-family:sans-serif;margin:2em;max-width:80em}"
                + "figure{display:inline-block;margin:0 1em 1em 0;vertical-align:top}"
                + "img{max-width:24em;max-height:24em;border:1px solid #ccc}"
                + "figcaption{font-size:90%;max-width:24em}</style></head>\n<body><h1>")
            .append(escape(title)).append("</h1>\n");
        for (Section section : sections) {
            html.append(section.html());
        }
        html.append("</body></html>\n");
        Files.write(file, html.toString().getBytes(StandardCharsets.UTF_8));
    }

    static String escape(String text) {
        return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;");
    }
}
