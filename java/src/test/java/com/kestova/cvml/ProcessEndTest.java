package com.kestova.cvml;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * A process that ends with a library in any state ends cleanly: each case runs {@link ProcessEndScenario} in a JVM
 * of its own, which leaves one library in one state and ends without releasing anything, and expects exit status 0
 * and no JNI warning. At the process's end the libraries' static objects are destroyed in an order no library
 * controls; none may be used after its destruction.
 */
class ProcessEndTest {

    @TempDir
    Path dir;

    private static String location(Class<?> type) throws URISyntaxException {
        return Paths.get(type.getProtectionDomain().getCodeSource().getLocation().toURI()).toString();
    }

    /** The JVM of this test, with its options: the same libraries, models and JNI checks. */
    private static List<String> javaCommand() throws URISyntaxException {
        List<String> command = new ArrayList<>();
        command.add(Paths.get(System.getProperty("java.home"), "bin", "java").toString());
        command.add("-Xcheck:jni");
        for (String property : new String[] {"java.library.path", "streampano.assets", "shotgrade.models"}) {
            command.add("-D" + property + "=" + System.getProperty(property));
        }
        command.add("-cp");
        command.add(location(ProcessEndScenario.class) + java.io.File.pathSeparator + location(ImageStitcher.class));
        command.add(ProcessEndScenario.class.getName());
        return command;
    }

    @ParameterizedTest(name = "{0}, then {1}")
    @CsvSource({
        "capture-mid-task, return",
        "capture-mid-task, exit",
        "capture-after-stop, return",
        "capture-after-free, return",
        "capture-task-folder-deleted, return",
        "stream-running, return",
        "stream-running, exit",
        "snap-after-snap, return",
        "quality-after-evaluate, return",
        "yuv-after-conversion, return",
    })
    void theProcessEndsCleanly(String state, String ending) throws Exception {
        List<String> command = javaCommand();
        command.add(state);
        command.add(dir.resolve("task").toFile().getAbsolutePath());
        command.add(ending);
        dir.resolve("task").toFile().mkdirs();
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        byte[] output;
        try {
            output = process.getInputStream().readAllBytes();
        } catch (IOException e) {
            process.destroyForcibly();
            throw e;
        }
        assertTrue(process.waitFor(60, TimeUnit.SECONDS), "the process ended");
        String text = new String(output, StandardCharsets.UTF_8);
        assertTrue(text.contains(ProcessEndScenario.READY + state), "the state was reached:\n" + text);
        assertEquals(0, process.exitValue(), "exit status, output:\n" + text);
        assertFalse(text.contains("in native method"), "a JNI warning:\n" + text);
    }
}
