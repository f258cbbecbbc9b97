package com.kestova.demo;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;

/**
 * The demo: runs each section on built-in inputs, through the same Java classes an application uses, and
 * writes what they produce with an index.html into the output folder.
 *
 * <p>Usage: {@code PanoDemo <output folder>}
 */
public final class PanoDemo {

    private PanoDemo() {
    }

    /** The sections, in the order the report shows them. */
    private static List<DemoSection> sections() {
        return List.of(new SweepSection(), new CaptureSection(), new YuvBridgeSection(), new SnapSection(),
            new StreamSection(), new QualitySection());
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 1) {
            System.err.println("usage: pano-demo <output folder>");
            System.exit(2);
        }
        Path out = Files.createDirectories(Paths.get(args[0]));
        HtmlReport report = new HtmlReport("Shelf panorama core: demo");
        DemoContext context = new DemoContext(out);
        for (DemoSection section : sections()) {
            context.progress("== " + section.title());
            section.run(context, report.section(section.title(), section.description()));
        }
        Path index = out.resolve("index.html");
        report.write(index);
        context.progress("wrote " + index.toAbsolutePath().normalize());
    }
}
