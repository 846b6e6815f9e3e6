/* lwIP configuration of the seven network images, both OS-layer flavours.
 *
 * One header for every build; what differs between images comes from the
 * build as variant macros, which the lwIP library of the variant exports to
 * everything that links it:
 *
 *   LWIP_SOCKET        1 = BSD socket front end (socket builds), 0 = netconn only
 *   LWIP_PAGE_IMAGE    1 = the read-only web file-system module over the page
 *                      image linked into the firmware, 0 = pages from the SD card
 *   OS_CMSIS_RTOS      1 = the CMSIS-RTOS flavour of the OS layer, else native
 *   TCPIP_THREAD_PRIO  priority of "tcpip_thread" as the OS layer reads it:
 *                      a kernel level (native) or an osPriority (CMSIS-RTOS);
 *                      2 unless the build says otherwise (the CMSIS-RTOS SD-card
 *                      images give 1)
 *   MEM_SIZE           bytes of lwIP's heap, per flavour and store (ports/lwip.cmake)
 *
 * The stack runs under an operating system with lightweight protection and
 * without core locking: every API call is a message to "tcpip_thread".
 * Checksums are neither made nor checked in software because the Ethernet MAC
 * inserts them on send and drops frames whose checksums fail on receive.
 */
#ifndef VELKOR_LWIPOPTS_H
#define VELKOR_LWIPOPTS_H

#ifndef LWIP_SOCKET
#error "LWIP_SOCKET must come from the build (1 socket builds, 0 netconn builds)"
#endif
#ifndef LWIP_PAGE_IMAGE
#error "LWIP_PAGE_IMAGE must come from the build (1 page image, 0 SD card)"
#endif

/* ---- operating system ---- */
#define NO_SYS                          0
#define SYS_LIGHTWEIGHT_PROT            1
#define LWIP_TCPIP_CORE_LOCKING         0
#define LWIP_TCPIP_CORE_LOCKING_INPUT   0
#define LWIP_COMPAT_MUTEX               0

#define TCPIP_THREAD_NAME               "tcpip_thread"
#define TCPIP_THREAD_STACKSIZE          2048
#ifndef TCPIP_THREAD_PRIO
#define TCPIP_THREAD_PRIO               2
#endif
#define TCPIP_MBOX_SIZE                 32
#define DEFAULT_RAW_RECVMBOX_SIZE       32
#define DEFAULT_UDP_RECVMBOX_SIZE       32
#define DEFAULT_TCP_RECVMBOX_SIZE       32
#define DEFAULT_ACCEPTMBOX_SIZE         32
#define DEFAULT_THREAD_STACKSIZE        2048

/* ---- memory ---- */
#define MEM_LIBC_MALLOC                 0
#define MEMP_MEM_MALLOC                 0
/* Host builds check the pools at every free: an element given back twice
 * halts there and then instead of corrupting the stack later. */
#if defined(__linux__)
#define MEMP_SANITY_CHECK               1
#endif
/* Pointers are 4 bytes on the target and 8 on the host build. */
#define MEM_ALIGNMENT                   __SIZEOF_POINTER__
/* lwIP's heap holds every segment sent until it is acknowledged, closed
 * connections' too; when it is full a write waits for its connection's next
 * poll, a second later. Each image gets as much as its RAM leaves beside the
 * C heap it needs (ports/lwip.cmake); more than MEMP_NUM_TCP_SEG full
 * segments' worth (about 25 KB) is more than they could take. */
#ifndef MEM_SIZE
#define MEM_SIZE                        5120
#endif

#define MEMP_NUM_RAW_PCB                4
#define MEMP_NUM_UDP_PCB                6
/* Connections: WEB_NETCONNS of web/WebServer.h (11 netconns: the web
 * server's listener, the one it serves, the six it keeps waiting and three
 * queued in the stack beyond them). The socket builds have as many sockets.
 * Every connection holds a TCP PCB, and closed ones keep theirs a while
 * longer. */
#define MEMP_NUM_TCP_PCB                16
#define MEMP_NUM_TCP_PCB_LISTEN         5
#define MEMP_NUM_TCP_SEG                16
#define MEMP_NUM_REASSDATA              5
#define MEMP_NUM_FRAG_PBUF              15
#define MEMP_NUM_NETBUF                 2
#define MEMP_NUM_NETCONN                11
#define MEMP_NUM_TCPIP_MSG_API          8
/* Frames that wait for "tcpip_thread": the Ethernet task runs before it
 * and hands on a burst at once; a frame dropped here is a segment lost and a
 * retransmission time-out for its connection. */
#define MEMP_NUM_TCPIP_MSG_INPKT        16
#define MEMP_NUM_ARP_QUEUE              30
#define MEMP_NUM_SYS_TIMEOUT            10
#define MEMP_NUM_PBUF                   16
#define PBUF_POOL_SIZE                  20
#define PBUF_POOL_BUFSIZE               1504

/* ---- protocols ---- */
#define LWIP_IPV4                       1
#define LWIP_IPV6                       0
#define IP_FORWARD                      0
#define IP_REASSEMBLY                   1
#define IP_FRAG                         1
#define LWIP_ARP                        1
#define LWIP_ETHERNET                   1
#define ETH_PAD_SIZE                    0
#define LWIP_ICMP                       1
#define LWIP_RAW                        1
#define LWIP_UDP                        1
#define LWIP_TCP                        1
#define LWIP_DHCP                       1
#define DHCP_DOES_ARP_CHECK             1
#define LWIP_AUTOIP                     0
#define LWIP_IGMP                       0
#define LWIP_DNS                        0
#define LWIP_MIB2_CALLBACKS             0
/* The host build keeps lwIP's own statistics for the simulator's control
 * channel ("lwip stats"); the firmware has none and pays nothing for them. */
#if defined(__linux__)
#define LWIP_STATS                      1
#define LWIP_STATS_DISPLAY              0
#else
#define LWIP_STATS                      0
#endif
#define LWIP_NETIF_LOOPBACK             0
#define LWIP_HAVE_LOOPIF                0
#define LWIP_NETIF_API                  0

#define TCP_MSS                         1460
#define TCP_WND                         (2 * TCP_MSS)
#define TCP_SND_BUF                     (2 * TCP_MSS)
#define TCP_SND_QUEUELEN                8
#define TCP_QUEUE_OOSEQ                 0
/* The listen backlog is kept: a connection that no netconn could hold is
 * not taken up (its SYN goes unanswered and the client tries again) instead
 * of being completed and then reset. Each such reset costs the board several
 * frames, and a stream of them crowds data out of the four transmit
 * descriptors, each lost segment stalling the one server task for a
 * retransmission time-out. */
#define TCP_LISTEN_BACKLOG              1
/* A connection request is answered only when a netconn will hold it. */
#define LWIP_HOOK_FILENAME              "lwip_hooks.h"
#define LWIP_HOOK_TCP_INPACKET_PCB      LWIPsynAdmit

/* ---- checksums: done by the MAC ---- */
#define CHECKSUM_GEN_IP                 0
#define CHECKSUM_GEN_UDP                0
#define CHECKSUM_GEN_TCP                0
#define CHECKSUM_GEN_ICMP               0
#define CHECKSUM_CHECK_IP               0
#define CHECKSUM_CHECK_UDP              0
#define CHECKSUM_CHECK_TCP              0
#define CHECKSUM_CHECK_ICMP             0

/* ---- application interfaces ---- */
#define LWIP_NETCONN                    1
/* The web server calls lwip_socket, lwip_read, ... by those names: no
 * aliases such as socket() or close(), which would rename host functions. */
#define LWIP_COMPAT_SOCKETS             0
#define LWIP_POSIX_SOCKETS_IO_NAMES     0
#define LWIP_SOCKET_SELECT              0
#define LWIP_SOCKET_POLL                0
#define LWIP_SO_RCVTIMEO                1
/* Each connection counts what has come for it (netconn recv_avail, socket
 * FIONREAD): the web server asks whether a waiting one has data. */
#define LWIP_SO_RCVBUF                  1
/* SO_RCVTIMEO takes an int of milliseconds, as it always has here, not a
 * struct timeval. */
#define LWIP_SO_SNDRCVTIMEO_NONSTANDARD 1

/* ---- read-only web file system over the page image ---- */
#if LWIP_PAGE_IMAGE
#define LWIP_HTTPD_DYNAMIC_FILE_READ    1
#define LWIP_HTTPD_CUSTOM_FILES         0
#define LWIP_HTTPD_FILE_STATE           0
#define HTTPD_PRECALCULATED_CHECKSUM    0
/* The page image supplies its root file record; see lwip_page_image.h. */
#define HTTPD_FSDATA_FILE               "lwip_page_image.h"
#endif

#endif
