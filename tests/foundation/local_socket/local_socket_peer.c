/* A raw peer of a local socket for the tests: connects to PATH, writes MESSAGE,
 * prints what comes back until the server closes. With --as-uid it first becomes
 * that user, keeping only the right to pass file permissions, so that the server
 * and not the file system is what turns it away.
 *
 * Output: "received:<bytes>" then "closed". Exit 0 when the server closed,
 * 3 when it kept the connection open for 10 s, 2 when connecting failed,
 * 77 when the user switch is not possible here (not root, no capabilities). */
#define _GNU_SOURCE
#include <errno.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

static int become(uid_t uid) {
    if (geteuid() != 0) {
        fprintf(stderr, "switching users needs root\n");
        return 77;
    }
    if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0 || setgroups(0, NULL) != 0 ||
        setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) {
        fprintf(stderr, "cannot become uid %u: %s\n", (unsigned)uid, strerror(errno));
        return 77;
    }
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[2];
    memset(data, 0, sizeof(data));
    const unsigned keep = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    data[0].effective = keep;
    data[0].permitted = keep;
    if (syscall(SYS_capset, &header, data) != 0) {
        fprintf(stderr, "cannot keep the file-permission capabilities: %s\n", strerror(errno));
        return 77;
    }
    return 0;
}

int main(int argc, char** argv) {
    int arg = 1;
    if (argc > 3 && strcmp(argv[1], "--as-uid") == 0) {
        int rc = become((uid_t)strtoul(argv[2], NULL, 10));
        if (rc != 0) {
            return rc;
        }
        arg = 3;
    }
    if (argc - arg != 2) {
        fprintf(stderr, "usage: local_socket_peer [--as-uid UID] PATH MESSAGE\n");
        return 64;
    }
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, argv[arg], sizeof(addr.sun_path) - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, (struct sockaddr*)&addr, sizeof(addr)) != 0) {
        printf("connect failed: %s\n", strerror(errno));
        return 2;
    }
    const char* message = argv[arg + 1];
    if (send(fd, message, strlen(message), MSG_NOSIGNAL) < 0) {
        printf("send failed: %s\n", strerror(errno));
    }
    char received[4096];
    size_t total = 0;
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) {
            printf("received:%.*s\nopen\n", (int)total, received);
            return 3;
        }
        ssize_t n = recv(fd, received + total, sizeof(received) - total, 0);
        if (n <= 0) {
            /* EOF, or ECONNRESET when the server closed with our bytes unread */
            printf("received:%.*s\nclosed\n", (int)total, received);
            return 0;
        }
        total += (size_t)n;
        if (total == sizeof(received)) {
            total = 0;
        }
    }
}
