// A stand-in for the desktop's file manager on a session bus, for the end-to-end tests: it
// owns org.freedesktop.FileManager1 and writes the URIs of each ShowItems call, one per
// line, to the file named by its one argument. Prints "ready" once the name is its own, and
// runs until it is ended.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
    <method name="ShowFolders">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)";

std::string record_file;

void on_call(GDBusConnection* /*unused*/, const gchar* /*unused*/, const gchar* /*unused*/,
             const gchar* /*unused*/, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer /*unused*/) {
    GVariantIter* uris = nullptr;
    const gchar* startup_id = nullptr;
    g_variant_get(parameters, "(as&s)", &uris, &startup_id);
    std::ofstream out(record_file, std::ios::app);
    const gchar* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) {
        out << method << ' ' << uri << '\n';
    }
    g_variant_iter_free(uris);
    out.close();
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable kVTable = {on_call, nullptr, nullptr, {}};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fake_file_manager RECORD-FILE\n");
        return 2;
    }
    record_file = argv[1];
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, &error);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (node == nullptr || bus == nullptr) {
        std::fprintf(stderr, "fake_file_manager: %s\n", error->message);
        return 1;
    }
    g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                      &kVTable, nullptr, nullptr, &error);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_bus_own_name_on_connection(
        bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer) {
            std::printf("ready\n");
            std::fflush(stdout);
        },
        [](GDBusConnection*, const gchar*, gpointer) { std::exit(1); }, nullptr, nullptr);
    g_main_loop_run(loop);
    return 0;
}
