// Values shared by the connectors, acceptors, transports and the connection
// factory: what kind of connection to make, on which thread its callbacks
// arrive, how a network thread is chosen for it, and the transport option codes.
#pragma once

#include "base/types.h"

// Low 16 bits: the base connection; high 16 bits: attributes that put the TP
// protocol over it (TP over TCP when type & CT_TP_TCP == CT_TP_TCP, else TP
// over UDP when type & CT_TP_UDP == CT_TP_UDP).
typedef DWORD ConnType;
const ConnType CT_TCP = 1;
const ConnType CT_UDP = 2;
const ConnType CT_TCP_PROXY = 32;
const ConnType CT_TCP_DETECTION = 33;
const ConnType CT_TP_TCP = 0x10001;
const ConnType CT_TP_UDP = 0x40002;
const ConnType CT_ATTR_MASK = 0xFFFF0000;

// 0: results reach the thread that asked, through a thread-proxy transport
// (unless that thread is a network thread); any other value: results come on
// the network thread with the real transport.
typedef DWORD ThreadStrategy;
const ThreadStrategy TS_USER_THREAD = 0;

// How a network thread is chosen for a connection.
typedef DWORD LBStrategy;
const LBStrategy LB_CURRENT_THREAD = 0;
const LBStrategy LB_LEAST_LOAD = 1;
const LBStrategy LB_GROUP = 2;

// Transport option codes for ITransport::SetOption/GetOption; the argument's
// type is fixed by the code.
enum : unsigned int {
    TP_OPT_TRANSPORT_FIO_NREAD = 1001,   // DWORD: bytes waiting to be read
    TP_OPT_TRANSPORT_FD = 1003,          // OS_HANDLE; set: only -1, forget without closing
    TP_OPT_TRANSPORT_LOCAL_ADDR = 1004,  // CNetAddress
    TP_OPT_TRANSPORT_PEER_ADDR = 1005,   // CNetAddress; set: reported instead of the socket's peer
    TP_OPT_TRANSPORT_ALIVE = 1006,       // bool
    TP_OPT_TRANSPORT_TYPE = 1007,        // DWORD: 1 TCP, 2 UDP, 0x10001 TP/TCP, 0x40002 TP/UDP
    TP_OPT_TRANSPORT_KEEPALIVE = 1008,   // DWORD seconds, 0 off
    TP_OPT_TRANSPORT_RCV_BUF_LEN = 1009, // int bytes
    TP_OPT_TRANSPORT_SND_BUF_LEN = 1010, // int bytes
    TP_OPT_LOWER_TRANSPORT = 1011,       // ITransport*
    TP_OPT_TRANSPORT_TOS = 1012,         // int
    TP_OPT_BIND_THREAD = 1014,           // set: CBindThreadOptParam; get: OS_THREAD_ID
    TP_OPT_KEEPALIVE_INTERVAL = 1015,    // WORD seconds
    TP_OPT_LB_STRATEGY = 1016,           // LBStrategy
    TP_OPT_GROUP_ID = 1017,              // std::string
    TP_OPT_BANDWIDTH = 1018,             // DWORD
    TP_OPT_TRANSPORT_QOS = 1021,         // int
    TP_OPT_TRANSPORT_TCP_NODELAY = 1022, // int, 0 or 1
    TP_OPT_RTT = 1023,                   // DWORD milliseconds
    TP_OPT_FORCE_SEND = 1024,            // any non-null pointer
    TP_OPT_RESERVED_1025 = 1025,         // refused by TP sessions
    TP_OPT_LOSS_RATE_TOTAL = 1026,       // DWORD percent
    TP_OPT_LOSS_STAT = 1027,             // BYTE switch
    TP_OPT_LOSS_RATE_RECENT = 1028,      // DWORD percent
    TP_OPT_MAX_PACKET_SIZE = 1030,       // WORD bytes
    TP_OPT_RECV_CALLBACK_TIME = 1031,    // WORD milliseconds
    TP_OPT_RECV_ORDER = 1032,            // BYTE switch
    TP_OPT_TRANSPORT_RCVLOWAT = 1033,    // int bytes
    TP_OPT_TRANSPORT_RESERVED_1034 = 1034, // accepted by TCP, no effect
};
