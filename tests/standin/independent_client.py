"""Session tours by a PTSL client written apart from the program, in Python
with the stock grpcio package and stubs generated from the service
definition at test time. It speaks the envelope through Pro Tools' names
and numbers only, to show that the stand-in answers as the definition says
and not only as our C++ client expects. Set-up (the timeline selection, a
busy spell, the clock) goes through the control interface.

The script writer's tour sends its bodies as a client built on protobuf's
JSON printer does: every field of the request, those it leaves alone at
their defaults (empty text, 0, false, each enumeration's value 0).

usage: independent_client.py PT_STANDIN PTSL_PROTO
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import urllib.request


def generate_stubs(proto):
    out = tempfile.mkdtemp()
    proto_dir, proto_file = proto.rsplit("/", 1)
    subprocess.run(["protoc", f"-I{proto_dir}", f"--python_out={out}", f"--grpc_out={out}",
                    "--plugin=protoc-gen-grpc=/usr/bin/grpc_python_plugin", proto_file],
                   check=True, cwd=proto_dir)
    sys.path.insert(0, out)


class Host:
    """A running pt-standin and a client of both its interfaces."""

    def __init__(self, standin, *options):
        import grpc
        import ptsl_pb2_grpc
        self.process = subprocess.Popen(
            [standin, "--listen", "127.0.0.1:0", "--control", "127.0.0.1:0", *options],
            stdout=subprocess.PIPE, text=True)
        address = control = None
        for line in self.process.stdout:
            m = re.search(r"PTSL listening on (\S+)", line)
            address = m.group(1) if m else address
            m = re.search(r"Control interface on (\S+)", line)
            control = m.group(1) if m else control
            if address and control:
                break
        assert address and control, "pt-standin did not say where it listens"
        self.control_url = control
        self.channel = grpc.insecure_channel(address)
        self.stub = ptsl_pb2_grpc.PTSLStub(self.channel)
        self.session_id = ""
        self.error_types = set()

    def close(self):
        self.channel.close()
        self.process.terminate()
        self.process.wait(10)

    def post(self, route, body):
        request = urllib.request.Request(self.control_url + route, data=json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.loads(answer.read())

    def state(self):
        with urllib.request.urlopen(self.control_url + "/state", timeout=10) as answer:
            return json.loads(answer.read())

    def send(self, command, body=None, session_id=None, task_id="", header=None):
        """command: a CommandId name, or a raw number. Answers the status,
        the entries of the error document and the body; `header`, a list,
        receives the response header."""
        import ptsl_pb2
        number = command if isinstance(command, int) else ptsl_pb2.CommandId.Value(command)
        request = ptsl_pb2.Request(
            header=ptsl_pb2.RequestHeader(
                command=number, version=2025, version_minor=10, task_id=task_id,
                session_id=self.session_id if session_id is None else session_id),
            request_body_json=json.dumps(body) if body is not None else "")
        response = self.stub.SendGrpcRequest(request, timeout=10)
        assert response.header.command == number, (response.header.command, number)
        if header is not None:
            header.append(response.header)
        errors = json.loads(response.response_error_json or "{}").get("errors", [])
        for e in errors:
            # Pro Tools' own types only: the definition knows every one.
            ptsl_pb2.CommandErrorType.Value(e["command_error_type"])
            assert e["command_error_message"], e
            self.error_types.add(e["command_error_type"])
        answer = json.loads(response.response_body_json or "{}")
        return response.header.status, errors, answer

    def call(self, command, body=None, session_id=None):
        """A command that must succeed cleanly; its body."""
        import ptsl_pb2
        status, errors, answer = self.send(command, body, session_id)
        assert status == ptsl_pb2.Completed and not errors, (command, errors)
        return answer

    def refused(self, command, body=None, session_id=None):
        """A command that must fail with one error; its type."""
        import ptsl_pb2
        status, errors, _ = self.send(command, body, session_id)
        assert status == ptsl_pb2.Failed and len(errors) == 1, (command, status, errors)
        assert errors[0]["is_warning"] is False, errors
        return errors[0]["command_error_type"]

    def register(self):
        self.session_id = self.call("CId_RegisterConnection", {
            "company_name": "elsewhere", "application_name": "tour"})["session_id"]
        assert len(self.session_id) == 36, self.session_id

    def full(self, command, defaults, **given):
        """A command as a client that prints every default sends it."""
        unknown = set(given) - set(defaults)
        assert not unknown, unknown
        return self.call(command, dict(defaults, **given))

    def as_task(self, command, body):
        """A command Pro Tools runs as a task: answered Queued with a task
        id, followed with CId_GetTaskStatus while the host's clock moves on,
        then sent again with the id for its outcome."""
        import ptsl_pb2
        header = []
        status, errors, answer = self.send(command, body, header=header)
        assert status == ptsl_pb2.Queued and not errors and not answer, (status, errors)
        task = header[0].task_id
        seen = []
        while True:
            progress = self.call("CId_GetTaskStatus", {"task_id": task})
            assert progress["task_id"] == task, progress
            seen.append(progress.get("status", "Queued"))
            if seen[-1] in ("Completed", "Failed"):
                break
            self.post("/clock", {"ms": 250})
        assert seen[0] == "Queued" and "InProgress" in seen, seen
        status, errors, answer = self.send(command, body, task_id=task)
        assert status == ptsl_pb2.Completed and not errors, (command, errors)
        return answer

    def tracks(self, filters, offset=0, limit=0):
        return self.call("CId_GetTrackList", {
            "track_filter_list": filters, "is_filter_list_additive": False,
            "pagination_request": {"limit": limit, "offset": offset}})


def tour(host, folder):
    # Before registering: the version and the ready check.
    version = host.call("CId_GetPTSLVersion")
    assert version == {"version": 2025, "version_minor": 10, "version_revision": 0}, version
    assert host.call("CId_HostReadyCheck") == {"is_host_ready": True}
    assert host.refused("CId_GetSessionName") == "SDK_SessionIdParseError"
    host.register()

    name = host.call("CId_GetSessionName")["session_name"]
    assert name == host.state()["name"], name
    path = host.call("CId_GetSessionPath")["session_path"]
    assert path == {"path": os.path.join(folder, name + ".ptx"),
                    "info": {"is_online": True}}, path
    assert host.call("CId_GetSessionSampleRate")["sample_rate"] == "SR_48000"
    assert host.call("CId_GetSessionTimeCodeRate")["current_setting"] == "STCR_Fps24"

    # The track list, whole and in pages.
    names = [t["name"] for t in host.state()["tracks"]]
    whole = host.tracks([{"filter": "All", "is_inverted": False}])
    assert [t["name"] for t in whole["track_list"]] == names
    assert whole["pagination_response"] == {"total": len(names), "limit": 0, "offset": 0}
    for offset, limit in ((0, 10), (5, 10), (len(names) - 3, 10), (len(names) + 2, 4)):
        page = host.tracks([{"filter": "All", "is_inverted": False}], offset, limit)
        assert [t["name"] for t in page["track_list"]] == names[offset:offset + limit]
        assert page["pagination_response"] == {"total": len(names), "limit": limit,
                                               "offset": offset}, page["pagination_response"]
    hidden = host.tracks([{"filter": "Hidden", "is_inverted": False}])
    assert all(t["track_attributes"]["is_hidden"] != "None" for t in hidden["track_list"])
    assert host.tracks([{"filter": "Frozen", "is_inverted": False}])["track_list"] == []
    assert host.refused("CId_GetTrackList", {"track_filter_list": [
        {"filter": "WithAutomationOnMainPlaylist"}]}) == "PT_InvalidParameter"

    # Hide a visible track and show it again; an unknown one changes nothing.
    target = next(t["name"] for t in whole["track_list"]
                  if t["track_attributes"]["is_hidden"] == "None")

    def hidden_state():
        return {t["name"]: t["track_attributes"]["is_hidden"]
                for t in host.tracks([])["track_list"]}
    host.call("CId_SetTrackHiddenState", {"track_names": [target], "enabled": True})
    assert hidden_state()[target] == "SetExplicitly"
    host.call("CId_SetTrackHiddenState", {"track_names": [target], "enabled": False})
    assert hidden_state()[target] == "None"
    assert host.refused("CId_SetTrackHiddenState",
                        {"track_names": [target, "No Such Track"], "enabled": True}) == \
        "PT_NoTrackFound"
    assert hidden_state()[target] == "None"

    # The timeline selection, set up from outside.
    host.post("/selection", {"in": 48000, "out": 96000})
    selection = host.call("CId_GetTimelineSelection", {"location_type": "TLType_Samples"})
    assert (selection["in_time"], selection["out_time"]) == ("48000", "96000"), selection

    # Memory locations: create, edit, list, select.
    location = {"number": 901, "name": "Tour", "start_time": "144000", "end_time": "192000",
                "time_properties": "TP_Selection", "reference": "MLR_Absolute",
                "general_properties": {"track_visibility": True}, "location": "MLC_MainRuler",
                "comments": "first", "color_index": 3, "track_name": ""}
    host.call("CId_CreateMemoryLocation", location)
    host.call("CId_EditMemoryLocation", dict(location, name="Tour Edited", comments="second"))
    listed = host.call("CId_GetMemoryLocations", {"pagination_request": {"limit": 0, "offset": 0}})
    mine = [m for m in listed["memory_locations"] if m["number"] == 901]
    assert len(mine) == 1 and mine[0]["name"] == "Tour Edited" and \
        mine[0]["comments"] == "second", mine
    assert listed["pagination_response"]["total"] == len(listed["memory_locations"])
    host.call("CId_SelectMemoryLocation", {"number": 901})
    selection = host.call("CId_GetTimelineSelection", {"location_type": "TLType_Samples"})
    assert (selection["in_time"], selection["out_time"]) == ("144000", "192000"), selection
    assert host.refused("CId_CreateMemoryLocation", dict(location, number=902,
                                                         track_name="No Such Track")) == \
        "PT_NoTrackFound"
    assert host.refused("CId_CreateMemoryLocation", location) == "PT_InvalidParameter"

    # The session text, as a string and as a file: the same text.
    export = {"include_track_edls": True, "include_markers": False,
              "track_list_type": "AllTracks", "location_type": "TLType_Samples",
              "text_as_file_format": "UTF8", "fade_handling_type": "ShowCrossfades"}
    text = host.call("CId_ExportSessionInfoAsText",
                     dict(export, output_type="ESI_String"))["session_info"]
    assert text.startswith("SESSION NAME:\t" + name + "\n"), text[:80]
    file = os.path.join(folder, "tour.txt")
    host.call("CId_ExportSessionInfoAsText", dict(export, output_type="ESI_File",
                                                  output_path=file))
    with open(file, encoding="utf-8", newline="") as f:
        assert f.read() == text
    assert host.refused("CId_ExportSessionInfoAsText",
                        dict(export, output_type="ESI_File",
                             output_path=os.path.join(folder, "missing", "tour.txt"))) == \
        "OS_NoFilePathFound"

    # Commands this host does not serve, as raw numbers: two Pro Tools has
    # (2, importing; 79, the edit mode options) and one it has not.
    for number in (2, 79, 9999):
        assert host.refused(number) == "PT_UnsupportedCommand"
    assert host.refused("CId_GetSessionName", session_id="not-registered") == \
        "SDK_SessionIdParseError"

    # A modal dialog keeps it busy, then it is back.
    host.post("/busy", {"ms": 60000})
    assert host.refused("CId_GetSessionName") == "PT_HostIsBusy"
    host.post("/busy", {"ms": 0})
    host.call("CId_GetSessionName")


# Each request as a client printing every default sends it. Only the fields
# the tour sets differ.
PAGE = {"limit": 0, "offset": 0}
TRACK_LIST = {"track_filter_list": [], "is_filter_list_additive": False,
              "pagination_request": PAGE}
SELECT_TRACKS = {"track_names": [], "selection_mode": "SM_Unknown", "pagination_request": PAGE}
RENAME_TRACK = {"track_id": "", "new_name": ""}
TRACK_STATE = {"track_names": [], "enabled": False}
GENERAL_PROPERTIES = {"zoom_settings": False, "pre_post_roll_times": False,
                      "track_visibility": False, "track_heights": False, "group_enables": False,
                      "window_configuration": False, "window_configuration_index": 0,
                      "window_configuration_name": ""}
MEMORY_LOCATION = {"number": 0, "name": "", "start_time": "", "end_time": "",
                   "time_properties": "TProperties_Unknown", "reference": "MLReference_Unknown",
                   "general_properties": GENERAL_PROPERTIES, "location": "MLC_Unknown",
                   "comments": "", "color_index": 0, "track_name": ""}
SELECTION = {"location_type": "TLType_Unknown"}
SET_SELECTION = {"play_start_marker_time": "", "in_time": "", "out_time": "",
                 "pre_roll_start_time": "", "post_roll_stop_time": "",
                 "pre_roll_enabled": False, "post_roll_enabled": False}
NEW_TRACKS = {"number_of_tracks": 0, "track_name": "", "track_format": "TF_Unknown",
              "track_type": "TT_Unknown", "track_timebase": "TTB_Unknown",
              "insertion_point_position": "TIPoint_Unknown", "insertion_point_track_name": ""}
EDIT_MODE = {"edit_mode": "EMO_Unknown"}
EDIT_TOOL = {"edit_tool": "ET_Unknown"}
EXPORT = {"include_file_list": False, "include_clip_list": False, "include_markers": False,
          "include_plugin_list": False, "include_track_edls": False, "show_sub_frames": False,
          "include_user_timestamps": False, "track_list_type": "AllTracks",
          "fade_handling_type": "ShowCrossfades", "track_offset_options": "TimeCode",
          "text_as_file_format": "UTF8", "output_type": "ESI_String", "output_path": ""}
OPEN_SESSION = {"session_path": ""}
SAVE_AS = {"session_name": "", "session_location": ""}
CLOSE_SESSION = {"save_on_close": False}


def poll_events(host, count):
    """The first `count` events of the registration's queue."""
    import ptsl_pb2
    request = ptsl_pb2.Request(header=ptsl_pb2.RequestHeader(
        command=ptsl_pb2.CommandId.Value("CId_PollEvents"), version=2025, version_minor=10,
        session_id=host.session_id))
    stream = host.stub.SendGrpcStreamingRequest(request, timeout=10)
    events = []
    for response in stream:
        assert response.header.status == ptsl_pb2.InProgress, response
        events.append(json.loads(response.response_body_json)["event"])
        if len(events) == count:
            break
    stream.cancel()
    return [(e["event_id"], json.loads(e["event_data_json"])) for e in events]


def script_writers_tour(host, folder):
    """Open a session, list, select, rename, mute, solo, create and recall a
    memory location, export, play and stop, save, close and open again."""
    host.register()
    host.call("CId_SubscribeToEvents", {"events": [
        {"event_id": e, "event_data_json": "{}"}
        for e in ("EId_SessionOpened", "EId_SessionCreated", "EId_SessionClosed",
                  "EId_TrackMuteStateChanged")]})
    # A session file in the session folder, opened by its path.
    with open(os.path.join(folder, "reel.json"), "w", encoding="utf-8") as f:
        json.dump(host.state(), f)
    host.full("CId_OpenSession", OPEN_SESSION, session_path="reel.json")
    name = host.call("CId_GetSessionName")["session_name"]
    ptx = host.call("CId_GetSessionPath")["session_path"]["path"]
    assert ptx == os.path.join(folder, name + ".ptx"), ptx

    tracks = host.full("CId_GetTrackList", TRACK_LIST)["track_list"]
    visible = [t for t in tracks if t["track_attributes"]["is_hidden"] == "None"
               and t["type"] == "TT_Audio" and t["format"] == "TF_Mono"]
    first, second = visible[0], visible[1]

    # Select two tracks; the answer is the selection.
    chosen = host.full("CId_SelectTracksByName", SELECT_TRACKS,
                       track_names=[first["name"], second["name"]])
    assert [t["name"] for t in chosen["track_list"]] == [first["name"], second["name"]], chosen
    assert all(t["track_attributes"]["has_edit_selection"] == "SetExplicitly"
               for t in chosen["track_list"])

    # Rename, mute, solo.
    host.full("CId_RenameTargetTrack", RENAME_TRACK, track_id=first["id"],
              new_name=first["name"] + " Alt")
    host.full("CId_SetTrackMuteState", TRACK_STATE, track_names=[first["name"] + " Alt"],
              enabled=True)
    host.full("CId_SetTrackSoloState", TRACK_STATE, track_names=[second["name"]], enabled=True)
    by_name = {t["name"]: t for t in host.full("CId_GetTrackList", TRACK_LIST)["track_list"]}
    assert by_name[first["name"] + " Alt"]["id"] == first["id"]
    assert by_name[first["name"] + " Alt"]["track_attributes"]["is_muted"] is True
    assert by_name[second["name"]]["track_attributes"]["is_soloed"] is True
    assert host.refused("CId_SetTrackMuteState", dict(TRACK_STATE, track_names=[first["name"]],
                                                      enabled=True)) == "PT_NoTrackFound"

    # New tracks take Pro Tools' names, after the selected ones.
    made = host.full("CId_CreateNewTracks", NEW_TRACKS, number_of_tracks=2)
    assert made["created_track_names"] == ["Audio 1", "Audio 2"], made
    names = [t["name"] for t in host.full("CId_GetTrackList", TRACK_LIST)["track_list"]]
    at = names.index(second["name"])
    assert names[at + 1:at + 3] == ["Audio 1", "Audio 2"], names

    # A marker with every other field at its default, then recalled.
    numbers = {m["number"] for m in host.call("CId_GetMemoryLocations", {
        "pagination_request": PAGE})["memory_locations"]}
    number = max(numbers | {0}) + 1
    host.full("CId_CreateMemoryLocation", MEMORY_LOCATION, number=number, name="Tour",
              start_time="96000")
    host.full("CId_EditMemoryLocation", MEMORY_LOCATION, number=number, name="Tour Edited")
    mine = [m for m in host.call("CId_GetMemoryLocations", {"pagination_request": PAGE})[
        "memory_locations"] if m["number"] == number]
    assert len(mine) == 1 and mine[0]["name"] == "Tour Edited", mine
    assert (mine[0]["start_time"], mine[0]["time_properties"]) == ("96000", "TP_Marker"), mine
    host.call("CId_SelectMemoryLocation", {"number": number})
    assert host.full("CId_GetTimelineSelection", SELECTION) == {"in_time": "96000",
                                                               "out_time": "96000"}

    # The export, run as a task as Pro Tools may.
    host.post("/clock", {"ms": 0})
    host.post("/fault", {"command": "CId_ExportSessionInfoAsText", "mode": "task", "ms": 1000})
    text = host.as_task("CId_ExportSessionInfoAsText",
                        dict(EXPORT, include_track_edls=True))["session_info"]
    assert "TRACK NAME:\t" + first["name"] + " Alt\n" in text

    # Edit mode and tool, by the names of either edition of the schema.
    assert host.call("CId_GetEditMode")["current_setting"] == "EMO_Slip"
    host.full("CId_SetEditMode", EDIT_MODE, edit_mode="EMode_Shuffle")
    host.full("CId_SetEditTool", EDIT_TOOL, edit_tool="ET_GrabberObject")
    assert host.call("CId_GetEditMode")["current_setting"] == "EMO_Shuffle"
    tools = host.call("CId_GetEditTool")
    assert tools["current_setting"] == "ET_GrabberObject", tools
    assert "ET_PencilSCurve" in tools["possible_settings"], tools

    # Play from the selection for two seconds of the host's clock, and stop.
    host.full("CId_SetTimelineSelection", SET_SELECTION, in_time="01:00:01:00", out_time="480000")
    assert host.full("CId_GetTimelineSelection", SELECTION) == {"in_time": "48000",
                                                               "out_time": "480000"}
    transport = host.call("CId_GetTransportState")
    assert transport["current_setting"] == "TS_TransportStopped", transport
    host.post("/clock", {"ms": 0})
    host.call("CId_TogglePlayState")
    assert host.call("CId_GetTransportState")["current_setting"] == "TS_TransportPlaying"
    host.post("/clock", {"ms": 2000})
    assert host.state()["host"]["transport"]["position"] == 48000 + 2 * 48000
    host.call("CId_TogglePlayState")
    assert host.call("CId_GetTransportState")["current_setting"] == "TS_TransportStopped"

    # Save, close, open again by the path Pro Tools gave: the changes stay.
    host.call("CId_SaveSession")
    host.full("CId_CloseSession", CLOSE_SESSION)
    assert host.refused("CId_GetSessionName") == "PT_NoOpenedSession"
    host.full("CId_OpenSession", OPEN_SESSION, session_path=ptx)
    names = [t["name"] for t in host.full("CId_GetTrackList", TRACK_LIST)["track_list"]]
    assert first["name"] + " Alt" in names and "Audio 2" in names, names
    host.full("CId_SaveSessionAs", SAVE_AS, session_name=name + " v2")
    assert os.path.exists(os.path.join(folder, name + " v2.ptx"))
    host.full("CId_CloseSession", CLOSE_SESSION, save_on_close=True)

    muted = {"track_id": first["id"], "track_name": first["name"] + " Alt", "is_muted": True}
    assert poll_events(host, 4) == [
        ("EId_SessionOpened", {"session_name": name}),
        ("EId_TrackMuteStateChanged", muted),
        ("EId_SessionClosed", {"session_name": name}),
        ("EId_SessionOpened", {"session_name": name})]


def start_screen(host):
    """Pro Tools just launched: no session, still loading, an older PTSL."""
    assert host.call("CId_GetPTSLVersion") == {"version": 2024, "version_minor": 6,
                                               "version_revision": 1}
    assert host.refused("CId_HostReadyCheck") == "PT_HostNotReady"
    host.register()
    for command in ("CId_GetSessionName", "CId_GetSessionPath", "CId_GetTrackList"):
        assert host.refused(command) == "PT_NoOpenedSession", command


def main(standin, proto):
    generate_stubs(proto)
    folder = os.path.realpath(tempfile.mkdtemp())
    seen = set()
    for options, run in (
            (["--session-folder", folder], lambda h: tour(h, folder)),
            (["--session-folder", folder], lambda h: script_writers_tour(h, folder)),
            (["--no-session", "--ptsl-version", "2024.6.1", "--ready-delay", "600000"],
             start_screen)):
        host = Host(standin, *options)
        try:
            run(host)
            seen |= host.error_types
        finally:
            host.close()
    print("independent client: error types met:", ", ".join(sorted(seen)))
    print("independent client: 3 passed, 0 failed")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
