/*
 * Turns a reply record into the compact JSON text sent back: a "Callback" array with one object
 * per item, each field written under its own key, plus "method" and "type".
 */
#include "lib_pop_ui/commonpop/popreply.h"

#include <json/value.h>
#include <json/writer.h>

std::string Write_Pop_Reply(const pop_reply_info& reply) {
    Json::Value root(Json::objectValue);
    Json::Value callbacks(Json::arrayValue);
    for (const pop_callback_info& item : reply.Callback) {
        Json::Value entry(Json::objectValue);
        entry["address"] = item.address;
        entry["index"] = item.index;
        entry["operate"] = item.operate;
        entry["isNotice"] = item.isNotice;
        entry["isDealDone"] = item.isDealDone;
        entry["isDelete"] = item.isDelete;
        entry["device_name"] = item.device_name;
        entry["device_user"] = item.device_user;
        callbacks.append(entry);
    }
    root["Callback"] = callbacks;
    root["method"] = reply.method;
    root["type"] = reply.type;
    // The requesters read what this writer writes: keep to it byte for byte.
    Json::FastWriter writer;
    return writer.write(root);
}
