// Ethernet frames for the Ethernet tests: builders for ARP, IPv4 with UDP,
// TCP and ICMP, and a checksum check written apart from the MAC model's, so
// that the two can disagree.
#ifndef ETH_TEST_FRAMES_H
#define ETH_TEST_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ef {

using Bytes = std::vector<uint8_t>;

inline const uint8_t kBoardMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
inline const uint8_t kPeerMac[6] = {0x52, 0x55, 0xC0, 0xA8, 0x01, 0x01};
inline const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

constexpr uint8_t kIcmp = 1, kTcp = 6, kUdp = 17;

inline uint32_t ip(int a, int b, int c, int d) {
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(c) << 8 |
           static_cast<uint32_t>(d);
}

inline void put16(Bytes& f, size_t at, uint32_t v) {
    f[at] = static_cast<uint8_t>(v >> 8);
    f[at + 1] = static_cast<uint8_t>(v);
}
inline void put32(Bytes& f, size_t at, uint32_t v) {
    put16(f, at, v >> 16);
    put16(f, at + 2, v & 0xFFFF);
}
inline uint16_t get16(const Bytes& f, size_t at) { return static_cast<uint16_t>(f[at] << 8 | f[at + 1]); }

inline Bytes ethernet(const uint8_t* dst, const uint8_t* src, uint16_t type, size_t payload) {
    Bytes f(14 + payload, 0);
    for (int i = 0; i < 6; ++i) {
        f[i] = dst[i];
        f[6 + i] = src[i];
    }
    put16(f, 12, type);
    return f;
}

// Internet checksum over [at, at+n), plus extra (a pseudo-header sum).
inline uint16_t inetSum(const Bytes& f, size_t at, size_t n, uint64_t extra = 0) {
    uint64_t s = extra;
    for (size_t i = 0; i < n; ++i) s += (i % 2 == 0) ? static_cast<uint64_t>(f[at + i]) << 8 : f[at + i];
    while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
    return static_cast<uint16_t>(~s & 0xFFFF);
}

inline uint64_t pseudo(const Bytes& f, uint8_t proto, size_t len) {
    uint64_t s = 0;
    for (size_t i = 26; i < 34; i += 2) s += get16(f, i);
    return s + proto + len;
}

struct Ip {
    uint8_t proto = kUdp;
    uint32_t src = ip(192, 168, 1, 1);
    uint32_t dst = ip(192, 168, 1, 10);
    size_t payload = 8;  // bytes after the IP header
    bool fragment = false;
};

// An IPv4 packet in a frame; every checksum field is left 0.
inline Bytes ipv4(const uint8_t* dstMac, Ip p) {
    if (p.proto == kTcp && p.payload < 20) p.payload = 20;  // room for the TCP header
    Bytes f = ethernet(dstMac, kPeerMac, 0x0800, 20 + p.payload);
    f[14] = 0x45;
    put16(f, 16, 20 + p.payload);
    put16(f, 18, 0x1234);
    put16(f, 20, p.fragment ? 0x2000 : 0x4000);  // MF, or DF
    f[22] = 64;
    f[23] = p.proto;
    put32(f, 26, p.src);
    put32(f, 30, p.dst);
    for (size_t i = 0; i < p.payload; ++i) f[34 + i] = static_cast<uint8_t>(i * 7 + 3);
    if (p.proto == kUdp) {
        put16(f, 34, 4000);
        put16(f, 36, 5000);
        put16(f, 38, p.payload);
        put16(f, 40, 0);
    } else if (p.proto == kTcp) {
        put32(f, 34, (1234u << 16) | 80u);
        f[46] = 0x50;  // data offset 5
        f[47] = 0x18;
        put16(f, 50, 0);
    } else if (p.proto == kIcmp) {
        f[34] = 8;  // echo request
        f[35] = 0;
        put16(f, 36, 0);
    }
    return f;
}

inline size_t checksumAt(uint8_t proto) { return proto == kTcp ? 16 : proto == kUdp ? 6 : 2; }

// Fills in correct checksums, as a sender on the wire would.
inline void seal(Bytes& f) {
    put16(f, 24, 0);
    put16(f, 24, inetSum(f, 14, 20));
    const uint8_t proto = f[23];
    const size_t len = get16(f, 16) - 20;
    const size_t at = 34 + checksumAt(proto);
    put16(f, at, 0);
    uint16_t c = inetSum(f, 34, len, proto == kIcmp ? 0 : pseudo(f, proto, len));
    if (proto == kUdp && c == 0) c = 0xFFFF;
    put16(f, at, c);
}

inline bool headerOk(const Bytes& f) { return inetSum(f, 14, 20) == 0; }
inline bool payloadOk(const Bytes& f) {
    const uint8_t proto = f[23];
    const size_t len = get16(f, 16) - 20;
    return inetSum(f, 34, len, proto == kIcmp ? 0 : pseudo(f, proto, len)) == 0;
}

// ARP request "who has target? tell sender".
inline Bytes arpRequest(const uint8_t* senderMac, uint32_t sender, uint32_t target) {
    Bytes f = ethernet(kBroadcast, senderMac, 0x0806, 28);
    put16(f, 14, 1);
    put16(f, 16, 0x0800);
    f[18] = 6;
    f[19] = 4;
    put16(f, 20, 1);
    for (int i = 0; i < 6; ++i) f[22 + i] = senderMac[i];
    put32(f, 28, sender);
    put32(f, 38, target);
    return f;
}

} // namespace ef

#endif
