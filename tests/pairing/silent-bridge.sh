# A user interface that takes a camera event and never answers: the event is given up after five
# seconds, and the list commands that waited for the table answer again.
source "$(dirname "$0")/common.sh"

fake_service
# Accepts on the camera-event channel and holds every connection without a word.
python3 - "$work/accepted" <<'PY' &
import socket, sys
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 1004))
server.listen(8)
held = []
while True:
    connection, _ = server.accept()
    held.append(connection)
    with open(sys.argv[1], "a") as accepted:
        accepted.write("accepted\n")
PY
wait_listening 1004
install_and_start
detector_says 'Added,Norva R1,00:1A:2B:3C:4D:5E,10.77.0.2'
wait_nonempty "$work/accepted"
# Waits for the table while the event hangs, then answers.
expect_pairing_reply 'command_type: CAMERA_GET_UNPAIRED_LIST' 'model_name: "Norva R1"'
wait_logged "(error) OxwWiFiPairing::HandleAddedEvent: error sending camera event"
detector_says 'Complete'
wait_logged "mail slot message: Complete"
expect_pairing_reply 'command_type: CAMERA_GET_UNPAIRED_LIST' 'response_code: SUCCESS'
