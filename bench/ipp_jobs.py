"""A small IPP client of the benchmark: asks a scheduler on its domain socket for a job's state.

Only Get-Job-Attributes with "job-state" is spoken, over one kept-alive HTTP/1.1 connection, so
each look costs the scheduler one short request and the benchmark no process start (an `lpstat`
per look would cost both far more, and load the scheduler that is being measured).
"""

import http.client
import socket
import struct

# RFC 8011 job-state values.
JOB_PENDING, JOB_HELD, JOB_PROCESSING, JOB_STOPPED, JOB_CANCELED, JOB_ABORTED, JOB_COMPLETED = range(3, 10)
JOB_STATE_NAMES = {3: "pending", 4: "pending-held", 5: "processing", 6: "processing-stopped",
                   7: "canceled", 8: "aborted", 9: "completed"}

_GET_JOB_ATTRIBUTES = 0x0009
_TAG_OPERATION, _TAG_END = 0x01, 0x03
_TAG_INTEGER, _TAG_ENUM = 0x21, 0x23
_TAG_NAME, _TAG_KEYWORD, _TAG_URI, _TAG_CHARSET, _TAG_LANGUAGE = 0x42, 0x44, 0x45, 0x47, 0x48


class IppError(Exception):
    """A request that got no usable answer."""


class _UnixConnection(http.client.HTTPConnection):
    """An HTTP connection over a domain socket."""

    def __init__(self, path, timeout):
        super().__init__("localhost", timeout=timeout)
        self.socket_path = path

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(self.timeout)
        self.sock.connect(self.socket_path)


def _attribute(tag, name, value):
    """One attribute of a request: tag, name length, name, value length, value."""
    name = name.encode()
    return struct.pack(">BH", tag, len(name)) + name + struct.pack(">H", len(value)) + value


def _job_state_of(body):
    """The status code and the job-state enum of a Get-Job-Attributes response (None if absent)."""
    if len(body) < 8:
        raise IppError("short IPP response (%d bytes)" % len(body))
    status = struct.unpack(">H", body[2:4])[0]
    position = 8
    name = b""
    while position < len(body):
        tag = body[position]
        position += 1
        if tag == _TAG_END:
            break
        if tag < 0x10:  # a delimiter: the next group begins
            continue
        if position + 2 > len(body):
            break
        name_length = struct.unpack(">H", body[position : position + 2])[0]
        position += 2
        if name_length:  # an additional value keeps the previous name
            name = body[position : position + name_length]
        position += name_length
        value_length = struct.unpack(">H", body[position : position + 2])[0]
        position += 2
        value = body[position : position + value_length]
        position += value_length
        if name == b"job-state" and tag == _TAG_ENUM and value_length == 4:
            return status, struct.unpack(">i", value)[0]
    return status, None


class JobWatcher:
    """Asks the scheduler listening on socket_path for job states; reconnects when it must."""

    def __init__(self, socket_path, timeout=30):
        self.socket_path = socket_path
        self.timeout = timeout
        self.connection = None
        self.request_id = 0
        self.requests = 0  # looks so far, for the record of what the watching cost

    def close(self):
        """Closes the kept-alive connection."""
        if self.connection is not None:
            self.connection.close()
            self.connection = None

    def _request(self, job_id):
        """The body of a Get-Job-Attributes request for job_id."""
        self.request_id += 1
        return (struct.pack(">BBHI", 2, 0, _GET_JOB_ATTRIBUTES, self.request_id) + bytes([_TAG_OPERATION])
                + _attribute(_TAG_CHARSET, "attributes-charset", b"utf-8")
                + _attribute(_TAG_LANGUAGE, "attributes-natural-language", b"en")
                + _attribute(_TAG_URI, "printer-uri", b"ipp://localhost/")
                + _attribute(_TAG_INTEGER, "job-id", struct.pack(">i", job_id))
                + _attribute(_TAG_NAME, "requesting-user-name", b"bench")
                + _attribute(_TAG_KEYWORD, "requested-attributes", b"job-state")
                + bytes([_TAG_END]))

    def job_state(self, job_id):
        """The job's state (one of the JOB_ values); raises IppError when there is no answer."""
        body = self._request(job_id)
        for attempt in range(2):  # a kept-alive connection that the scheduler closed is opened anew
            if self.connection is None:
                self.connection = _UnixConnection(self.socket_path, self.timeout)
            try:
                self.connection.request("POST", "/", body, {"Content-Type": "application/ipp"})
                response = self.connection.getresponse()
                answer = response.read()
            except (OSError, http.client.HTTPException) as error:
                self.close()
                if attempt == 1:
                    raise IppError("no answer from %s: %s" % (self.socket_path, error)) from error
                continue
            self.requests += 1
            if response.status != 200:
                raise IppError("HTTP %d from %s" % (response.status, self.socket_path))
            status, state = _job_state_of(answer)
            if status >= 0x0400 or state is None:
                raise IppError("job %d: IPP status 0x%04x, no job-state" % (job_id, status))
            return state
        raise IppError("unreachable")
