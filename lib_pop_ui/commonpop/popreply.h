// The reply a notice window sends its requester about the user's choice: one
// compact JSON text (keys in byte order, no spaces, one line feed at the end).
#pragma once

#include <string>
#include <vector>

struct pop_callback_info {
    std::string address;
    int index = 0;
    int operate = 0;
    bool isNotice = false;
    bool isDealDone = false;
    bool isDelete = false;
    std::string device_name;
    std::string device_user;
};

struct pop_reply_info {
    std::vector<pop_callback_info> Callback;
    std::string method;
    std::string type;
};

std::string Write_Pop_Reply(const pop_reply_info& reply);
