#!/bin/sh
# Started by the service, running under systemd, when a client asks it to restart: its one argument is the
# service name ([Service] Name), which is also the unit's name. systemd stops and starts the unit; the call
# does not wait, since stopping the unit ends the service that started this script.
exec systemctl --no-block restart -- "$1"
