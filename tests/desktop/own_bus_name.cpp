// Stands in for a desktop service in the whole-program tests: owns the bus
// name given on the command line until it is ended.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: own_bus_name NAME\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.registerService(QString::fromLocal8Bit(argv[1]))) {
        fprintf(stderr, "own_bus_name: cannot own %s\n", argv[1]);
        return 1;
    }
    printf("owned %s\n", argv[1]);
    fflush(stdout);
    return app.exec();
}
