/* A small agent module for the bridge's tests: an executable of its own that can be paired,
 * and that can also play the tricks a program of the owner's user may try with its socket.
 *
 *   agent_module_stub hello SOCKET    says hello; prints every line the app sends
 *   agent_module_stub unlock SOCKET   raises an unlock prompt; prints every line the app
 *                                     sends; reads commands on standard input:
 *                                     "hide", "show", and "fork" (a child process keeps the
 *                                     socket too and prints what it reads as "stolen ...")
 *   agent_module_stub idle            prints "ready" and waits for the end of standard input
 *
 * After the app closes the socket it prints "closed" (the forked child: "stolen closed"). */
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

static int say(int fd, const char* text) {
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t put = write(fd, text, left);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return -1;
        text += put;
        left -= (size_t)put;
    }
    return 0;
}

static int connect_to(const char* path) {
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof address.sun_path)
        return -1;
    strcpy(address.sun_path, path);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0)
        return -1;
    return fd;
}

/* Copies what arrives on the socket to standard output, each chunk after `prefix`. Returns
 * when the app closed the socket. */
static void copy_socket(int fd, const char* prefix) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer - 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        buffer[got] = 0;
        say(1, prefix);
        say(1, buffer);
    }
    say(1, *prefix ? "stolen closed\n" : "closed\n");
}

/* The unlock mode: the socket and the commands on standard input, one poll loop. */
static int run_unlock(int fd) {
    say(fd, "{\"type\":\"unlock\",\"protocol\":1,\"agent\":\"Stub\",\"account\":\"GitHub\"}\n");
    say(1, "connected\n");
    char command[64];
    size_t have = 0;
    int input_open = 1;
    for (;;) {
        struct pollfd waits[2] = {{fd, POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(waits, input_open ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (waits[0].revents) {
            char buffer[4096];
            const ssize_t got = read(fd, buffer, sizeof buffer - 1);
            if (got <= 0) {
                say(1, "closed\n");
                /* A forked child has its say before this process ends its output. */
                while (wait(NULL) > 0) {
                }
                return 0;
            }
            buffer[got] = 0;
            say(1, buffer);
        }
        if (input_open && waits[1].revents) {
            const ssize_t got = read(0, command + have, sizeof command - 1 - have);
            if (got <= 0) {
                input_open = 0;
                continue;
            }
            have += (size_t)got;
            char* end;
            while ((end = memchr(command, '\n', have)) != NULL) {
                *end = 0;
                if (strcmp(command, "hide") == 0)
                    say(fd, "{\"type\":\"hide\"}\n");
                else if (strcmp(command, "show") == 0)
                    say(fd, "{\"type\":\"show\"}\n");
                else if (strcmp(command, "fork") == 0) {
                    const pid_t child = fork();
                    if (child == 0) {
                        copy_socket(fd, "stolen ");
                        _exit(0);
                    }
                    say(1, child > 0 ? "forked\n" : "fork failed\n");
                }
                const size_t used = (size_t)(end - command) + 1;
                memmove(command, end + 1, have - used);
                have -= used;
            }
            if (have == sizeof command - 1)
                have = 0;
        }
    }
}

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "idle") == 0) {
        say(1, "ready\n");
        char buffer[64];
        while (read(0, buffer, sizeof buffer) > 0) {
        }
        return 0;
    }
    if (argc < 3)
        return 2;
    const int fd = connect_to(argv[2]);
    if (fd < 0) {
        say(1, "cannot connect\n");
        return 3;
    }
    if (strcmp(argv[1], "hello") == 0) {
        say(fd, "{\"type\":\"hello\",\"protocol\":1,\"module\":\"stub\",\"version\":\"1\"}\n");
        say(1, "connected\n");
        copy_socket(fd, "");
        return 0;
    }
    if (strcmp(argv[1], "unlock") == 0)
        return run_unlock(fd);
    return 2;
}
