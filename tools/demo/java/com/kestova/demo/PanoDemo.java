package com.kestova.demo;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;
import java.util.Locale;

/**
 * The demo: runs each section on built-in inputs, through the same Java classes an application uses, and
 * writes what they produce with an index.html into the output folder. The console shows a progress line and
 * each section's results; the libraries' Android log lines go to engine.log in the output folder.
 *
 * <p>Usage: {@code PanoDemo <output folder> [--verbose] [--small]}: {@code --verbose} also shows the libraries'
 * log lines, {@code --small} runs every section on short sweeps (a quick report, for its test).
 */
public final class PanoDemo {

    private static final String USAGE = "usage: pano-demo <output folder> [--verbose] [--small]";

    private PanoDemo() {
    }

    /** The sections, in the order the report shows them. */
    private static List<DemoSection> sections() {
        return List.of(new SweepSection(), new CaptureSection(), new YuvBridgeSection(), new SnapSection(),
            new StreamSection(), new QualitySection());
    }

    public static void main(String[] args) throws Exception {
        String folder = null;
        boolean verbose = false;
        boolean small = false;
        for (String arg : args) {
            if (arg.equals("--verbose")) {
                verbose = true;
            } else if (arg.equals("--small")) {
                small = true;
            } else if (!arg.startsWith("--") && folder == null) {
                folder = arg;
            } else {
                System.err.println(USAGE);
                System.exit(2);
            }
        }
        if (folder == null) {
            System.err.println(USAGE);
            System.exit(2);
        }
        Path out = Files.createDirectories(Paths.get(folder));
        Path log = out.resolve("engine.log");
        ProgressLine line = new ProgressLine(System.out, Boolean.getBoolean("pano.terminal"));
        HtmlReport report = new HtmlReport("Shelf panorama core: demo");
        DemoContext context = new DemoContext(out, small, line);
        List<DemoSection> sections = sections();
        long logLines;
        EngineLog.open(log.toString(), verbose);
        try {
            for (int i = 0; i < sections.size(); i++) {
                DemoSection section = sections.get(i);
                context.section(i + 1, sections.size(), section.title());
                section.run(context, report.section(section.title(), section.description()));
            }
        } finally {
            logLines = EngineLog.close();
            line.clear();
        }
        Path index = out.resolve("index.html");
        report.write(index);
        System.out.printf(Locale.ROOT, "report: %s (the libraries' log: %s, %d lines; %.0f s in all)%n",
            index.toAbsolutePath().normalize(), log, logLines, line.elapsed());
    }
}
