#include "net/web_module.h"

extern "C" __attribute__((visibility("default"))) const void* lumoset_module_table() {
    static const lumoset::WebModule table{&lumoset::curlExchange};
    return &table;
}
