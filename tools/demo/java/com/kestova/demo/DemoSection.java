package com.kestova.demo;

/** One part of the demo: runs on its own built-in input and fills its section of the report. */
interface DemoSection {

    String title();

    /** A sentence or two that tells the reader what the section shows. */
    String description();

    void run(DemoContext context, HtmlReport.Section section) throws Exception;
}
