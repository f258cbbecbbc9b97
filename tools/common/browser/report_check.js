// Checks a report page as a browser shows it. Placed first in the page's head, so that it sees every script
// error; once the page and its pictures have loaded it writes its findings as JSON into <pre id="report-check">,
// for a headless browser's --dump-dom to hand over:
//   errors    script errors (message, source:line)
//   images    every <img> and SVG <image>: {src, width, height} as loaded (0 x 0: it did not load)
//   overlays  every polygon drawn over an SVG picture: {picture, points, outside, aspect, misshapen}, where
//             `outside` is true when a corner lies beyond the picture (1 % of its size allowed), `aspect` is
//             the picture's displayed width-to-height ratio over its own, and `misshapen` is true when that
//             differs from 1 by more than 1 % and a pixel's rounding. Polygons of class "carried" (outlines
//             carried over from another picture by a fit) are left out: where they fall is a finding, not
//             a fault.
(function () {
  'use strict';
  var errors = [];
  window.addEventListener('error', function (event) {
    if (event.target === window || event.target === undefined) {
      errors.push(String(event.message) + ' (' + event.filename + ':' + event.lineno + ')');
    }
  });
  window.addEventListener('unhandledrejection', function (event) {
    errors.push('unhandled rejection: ' + String(event.reason));
  });

  function loaded(src) {
    return new Promise(function (resolve) {
      var probe = new Image();
      probe.onload = function () { resolve({src: src, width: probe.naturalWidth, height: probe.naturalHeight}); };
      probe.onerror = function () { resolve({src: src, width: 0, height: 0}); };
      probe.src = src;
    });
  }

  function number(element, name) {
    var value = parseFloat(element.getAttribute(name));
    return isFinite(value) ? value : 0;
  }

  function overlays(svgImages) {
    var found = [];
    var svgs = document.querySelectorAll('svg');
    for (var s = 0; s < svgs.length; s++) {
      var picture = svgs[s].querySelector('image');
      if (!picture) continue;
      var x = number(picture, 'x'), y = number(picture, 'y');
      var w = number(picture, 'width'), h = number(picture, 'height');
      var natural = svgImages.get(picture);
      var aspect = natural && natural.width > 0 && h > 0 ? (w / h) / (natural.width / natural.height) : 0;
      var misshapen = aspect > 0 &&
          Math.abs(aspect - 1) > 0.01 + 1 / Math.min(natural.width, natural.height);
      var polygons = svgs[s].querySelectorAll('polygon');
      for (var p = 0; p < polygons.length; p++) {
        if (polygons[p].classList.contains('carried')) continue;
        var points = polygons[p].points, outside = false;
        for (var k = 0; k < points.numberOfItems; k++) {
          var point = points.getItem(k);
          if (point.x < x - 0.01 * w - 1 || point.x > x + 1.01 * w + 1 || point.y < y - 0.01 * h - 1 ||
              point.y > y + 1.01 * h + 1) {
            outside = true;
          }
        }
        found.push({picture: picture.getAttribute('href'), points: polygons[p].getAttribute('points'),
                    outside: outside, aspect: aspect, misshapen: misshapen});
      }
    }
    return found;
  }

  window.addEventListener('load', function () {
    var images = Array.prototype.map.call(document.images, function (img) {
      return Promise.resolve({src: img.getAttribute('src'), width: img.naturalWidth, height: img.naturalHeight});
    });
    var pictures = Array.prototype.slice.call(document.querySelectorAll('svg image'));
    var svgLoads = pictures.map(function (picture) {
      return loaded(picture.href.baseVal);
    });
    Promise.all(images.concat(svgLoads)).then(function (all) {
      var svgImages = new Map();
      pictures.forEach(function (picture, i) { svgImages.set(picture, all[images.length + i]); });
      all.slice(images.length).forEach(function (entry, i) { entry.src = pictures[i].getAttribute('href'); });
      var out = document.createElement('pre');
      out.id = 'report-check';
      out.textContent = JSON.stringify({errors: errors, images: all, overlays: overlays(svgImages)});
      document.body.appendChild(out);
    });
  });
})();
