// Node's own HTTP server, for responses the parser must read as Node writes
// them: chunked bodies with trailers, and bodies ended by the close.
// Usage: node node_http_server.js <port>
'use strict';
const http = require('http');

const server = http.createServer((req, res) => {
    if (req.url === '/trailers') {
        res.writeHead(200, {'Content-Type': 'text/plain', 'Trailer': 'X-Checksum'});
        res.write('first chunk\n');
        res.write('x'.repeat(5000));
        res.write('\r\nthird chunk, with CR LF inside\r\n');
        res.addTrailers({'X-Checksum': 'abc123'});
        res.end('last');
    } else if (req.url === '/chunked') {
        res.setHeader('Content-Type', 'application/octet-stream');
        for (let i = 1; i <= 20; ++i) {
            res.write(Buffer.alloc(i * 37, i));
        }
        res.end();
    } else if (req.url === '/slow-chunks') {
        // Seven chunks 100 ms apart: each reaches the client on its own.
        res.writeHead(200, {'Content-Type': 'text/plain'});
        let sent = 0;
        const timer = setInterval(() => {
            res.write('piece ' + ++sent + ';');
            if (sent === 7) {
                clearInterval(timer);
                res.end();
            }
        }, 100);
    } else if (req.url === '/nolength') {
        // Asked with HTTP/1.0: no chunking, so the close ends the body.
        res.writeHead(200, {'Content-Type': 'text/plain'});
        res.write('a body without a length, ');
        res.end('ended by the close');
    } else {
        res.writeHead(404, {'Content-Type': 'text/plain'});
        res.end('not here');
    }
});
server.listen(Number(process.argv[2]), '127.0.0.1');
process.on('SIGTERM', () => process.exit(0));
