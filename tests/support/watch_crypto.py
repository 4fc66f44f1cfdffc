#!/usr/bin/python3
"""The watch's side of the sealed relay link, written apart from the app's own code.

Usage: watch_crypto.py <command>, with one JSON object on standard input and one on standard
output. On failure the output is {"error": "<text>"} and the exit status is 1.

Commands:
  generate  {}                                    -> {"private_key", "public_key",
                                                      "public_key_compressed"}
  derive    {"private_key", "peer_public_key"}    -> {"shared_secret"}
  seal      {"shared_secret", "value"}            -> {"nonce", "ciphertext"}
  open      {"shared_secret", "nonce", "ciphertext"} -> {"value"}

Private keys and shared secrets are URL-safe Base64 without padding; public keys, nonces and
ciphertexts are standard Base64 with padding. The shared secret is the raw X coordinate of the
P-256 key agreement, used directly as the AES-256-GCM key (no associated data, tag appended).
"""

import base64
import binascii
import json
import os
import re
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

CURVE = ec.SECP256R1()
NONCE_SIZE = 12
KEY_SIZE = 32

_URL_SAFE = re.compile(r"[A-Za-z0-9_-]*")


class CommandError(Exception):
    pass


def encode_url_safe(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).decode("ascii").rstrip("=")


def decode_url_safe(text: str) -> bytes:
    if not _URL_SAFE.fullmatch(text) or len(text) % 4 == 1:
        raise CommandError("not URL-safe Base64 without padding")
    data = base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))
    if encode_url_safe(data) != text:
        raise CommandError("non-canonical URL-safe Base64")
    return data


def encode_standard(data: bytes) -> str:
    return base64.b64encode(data).decode("ascii")


def decode_standard(text: str) -> bytes:
    try:
        data = base64.b64decode(text, validate=True)
    except binascii.Error as error:
        raise CommandError(f"not standard Base64: {error}") from None
    if encode_standard(data) != text:
        raise CommandError("non-canonical standard Base64")
    return data


def text_field(request: dict, name: str) -> str:
    value = request.get(name)
    if not isinstance(value, str):
        raise CommandError(f"missing text field {name!r}")
    return value


def shared_key(request: dict) -> bytes:
    key = decode_url_safe(text_field(request, "shared_secret"))
    if len(key) != KEY_SIZE:
        raise CommandError("shared secret is not 32 bytes")
    return key


def compact_json(value) -> bytes:
    # The form the app writes: sorted keys, no white space, raw UTF-8.
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()


def generate(_request: dict) -> dict:
    private_key = ec.generate_private_key(CURVE)
    scalar = private_key.private_numbers().private_value.to_bytes(KEY_SIZE, "big")
    public_key = private_key.public_key()
    return {
        "private_key": encode_url_safe(scalar),
        "public_key": encode_standard(
            public_key.public_bytes(
                serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint
            )
        ),
        "public_key_compressed": encode_standard(
            public_key.public_bytes(
                serialization.Encoding.X962, serialization.PublicFormat.CompressedPoint
            )
        ),
    }


def derive(request: dict) -> dict:
    scalar = decode_url_safe(text_field(request, "private_key"))
    if len(scalar) != KEY_SIZE:
        raise CommandError("private key is not 32 bytes")
    point = decode_standard(text_field(request, "peer_public_key"))
    try:
        private_key = ec.derive_private_key(int.from_bytes(scalar, "big"), CURVE)
        peer = ec.EllipticCurvePublicKey.from_encoded_point(CURVE, point)
    except ValueError as error:
        raise CommandError(f"invalid key: {error}") from None
    return {"shared_secret": encode_url_safe(private_key.exchange(ec.ECDH(), peer))}


def seal(request: dict) -> dict:
    key = shared_key(request)
    if "value" not in request:
        raise CommandError("missing field 'value'")
    nonce = os.urandom(NONCE_SIZE)
    sealed = AESGCM(key).encrypt(nonce, compact_json(request["value"]), None)
    return {"nonce": encode_standard(nonce), "ciphertext": encode_standard(sealed)}


def open_sealed(request: dict) -> dict:
    key = shared_key(request)
    nonce = decode_standard(text_field(request, "nonce"))
    if len(nonce) != NONCE_SIZE:
        raise CommandError("nonce is not 12 bytes")
    sealed = decode_standard(text_field(request, "ciphertext"))
    try:
        plaintext = AESGCM(key).decrypt(nonce, sealed, None)
    except InvalidTag:
        raise CommandError("authentication failed") from None
    try:
        return {"value": json.loads(plaintext.decode("utf-8"))}
    except (UnicodeDecodeError, json.JSONDecodeError) as error:
        raise CommandError(f"plaintext is not JSON: {error}") from None


COMMANDS = {"generate": generate, "derive": derive, "seal": seal, "open": open_sealed}


def main(argv: list) -> int:
    if len(argv) != 2 or argv[1] not in COMMANDS:
        print(f"usage: {argv[0]} {{{','.join(COMMANDS)}}} < request.json", file=sys.stderr)
        return 2
    try:
        raw = sys.stdin.read()
        request = json.loads(raw) if raw.strip() else {}
        if not isinstance(request, dict):
            raise CommandError("the request must be a JSON object")
        reply = COMMANDS[argv[1]](request)
        status = 0
    except (CommandError, json.JSONDecodeError) as error:
        reply = {"error": str(error)}
        status = 1
    json.dump(reply, sys.stdout, ensure_ascii=False)
    sys.stdout.write("\n")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
