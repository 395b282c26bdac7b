/* Stands in for a library an attacker leaves where a program might load it: when loaded, it
 * notes the capabilities it runs with (the CapEff line of /proc/self/status) in
 * capeff-probe.out in the current directory. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void NoteCapabilities(void) {
    char line[256];
    FILE* status = fopen("/proc/self/status", "r");
    if (status == NULL)
        return;
    const int out = open("capeff-probe.out", O_WRONLY | O_CREAT | O_APPEND, 0666);
    while (fgets(line, sizeof line, status) != NULL) {
        if (out >= 0 && strncmp(line, "CapEff:", 7) == 0) {
            const ssize_t written = write(out, line, strlen(line));
            (void)written;
        }
    }
    fclose(status);
    if (out >= 0)
        close(out);
}
