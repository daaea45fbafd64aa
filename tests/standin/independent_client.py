"""A PTSL client written apart from the program, in Python with the stock
grpcio package and stubs generated from the same service definition, to
show that the stand-in speaks the envelope as the definition says and not
only as our C++ client expects.

usage: independent_client.py PT_STANDIN PTSL_PROTO
"""
import json
import re
import subprocess
import sys
import tempfile


def main(standin, proto):
    out = tempfile.mkdtemp()
    proto_dir, proto_file = proto.rsplit("/", 1)
    subprocess.run(["protoc", f"-I{proto_dir}", f"--python_out={out}", f"--grpc_out={out}",
                    "--plugin=protoc-gen-grpc=/usr/bin/grpc_python_plugin", proto_file],
                   check=True, cwd=proto_dir)
    sys.path.insert(0, out)
    import grpc
    import ptsl_pb2
    import ptsl_pb2_grpc

    host = subprocess.Popen([standin, "--listen", "127.0.0.1:0", "--control", "127.0.0.1:0"],
                            stdout=subprocess.PIPE, text=True)
    try:
        address = None
        for line in host.stdout:
            m = re.search(r"PTSL listening on (\S+)", line)
            if m:
                address = m.group(1)
                break
        assert address, "pt-standin did not say where it listens"
        stub = ptsl_pb2_grpc.PTSLStub(grpc.insecure_channel(address))

        def call(command, body=None, session_id=""):
            request = ptsl_pb2.Request(
                header=ptsl_pb2.RequestHeader(command=ptsl_pb2.CommandId.Value(command),
                                              session_id=session_id, version=2024,
                                              version_minor=10),
                request_body_json=json.dumps(body) if body else "")
            response = stub.SendGrpcRequest(request, timeout=10)
            assert response.header.command == request.header.command
            errors = json.loads(response.response_error_json or "{}").get("errors", [])
            body = json.loads(response.response_body_json or "{}")
            return response.header.status, errors, body

        status, errors, body = call("CId_RegisterConnection",
                                    {"company_name": "elsewhere", "application_name": "check"})
        assert status == ptsl_pb2.Completed and not errors, errors
        sid = body["session_id"]

        status, errors, _ = call("CId_GetSessionName")
        assert status == ptsl_pb2.Failed and errors and errors[0]["is_warning"] is False

        _, errors, body = call("CId_GetSessionName", session_id=sid)
        assert not errors and body["session_name"], body
        _, errors, body = call("CId_GetTrackList",
                               {"track_filter_list": [], "is_filter_list_additive": False,
                                "pagination_request": {"limit": 0, "offset": 0}}, sid)
        tracks = body["track_list"]
        assert not errors and len(tracks) == body["pagination_response"]["total"] > 0
        assert all(t["track_attributes"]["is_hidden"] in
                   ("None", "SetExplicitly", "SetImplicitly", "SetExplicitlyAndImplicitly")
                   for t in tracks)
        _, errors, body = call("CId_GetTimelineSelection", {"location_type": "TLType_Samples"}, sid)
        assert not errors and body["in_time"].isdigit() and body["out_time"].isdigit(), body
        status, errors, _ = call("CId_CreateSession", session_id=sid)
        assert status == ptsl_pb2.Failed and errors[0]["is_warning"] is False
        print("independent client: 1 passed, 0 failed")
    finally:
        host.terminate()
        host.wait(10)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
