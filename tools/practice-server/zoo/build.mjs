// Bundles the zoo's pages into dist/, minified, with the licence of every package that went into them beside
// them in dist/LICENSES/. Run by a developer after a change to src/ or package.json (see README.md); the stand-in
// builds dist/ into itself and the tests never run this.
import { transformAsync } from "@babel/core";
import * as esbuild from "esbuild";
import fs from "node:fs";
import path from "node:path";
import { compile } from "svelte/compiler";

const here = path.dirname(new URL(import.meta.url).pathname);
const dist = path.join(here, "dist");

const svelte = {
  name: "svelte",
  setup(build) {
    build.onLoad({ filter: /\.svelte$/ }, async (args) => {
      const source = await fs.promises.readFile(args.path, "utf8");
      const { js, warnings } = compile(source, { filename: args.path, generate: "client" });
      return { contents: js.code, loader: "js", warnings: warnings.map((w) => ({ text: w.message })) };
    });
  },
};

// Solid's JSX becomes DOM code through its own Babel preset, as Solid apps build it.
const solid = {
  name: "solid",
  setup(build) {
    build.onLoad({ filter: /[\\/]solid[\\/].*\.jsx$/ }, async (args) => {
      const source = await fs.promises.readFile(args.path, "utf8");
      const { code } = await transformAsync(source, {
        filename: args.path,
        presets: [["babel-preset-solid", { generate: "dom" }]],
        babelrc: false,
        configFile: false,
      });
      return { contents: code, loader: "js" };
    });
  },
};

const common = {
  bundle: true,
  minify: true,
  // The Chromium of the oldest Qt WebEngine the program runs on (Qt 6.4).
  target: "chrome102",
  conditions: ["svelte", "browser", "production"],
  jsx: "automatic",
  jsxImportSource: "preact",
  legalComments: "eof",
  metafile: true,
  logLevel: "warning",
  plugins: [svelte, solid],
};

fs.rmSync(dist, { recursive: true, force: true });
// The component libraries as modules, each with the part it loads lazily in a chunk of its own.
const modules = await esbuild.build({
  ...common,
  entryPoints: {
    svelte: "src/svelte/main.js",
    solid: "src/solid/main.jsx",
    preact: "src/preact/main.jsx",
  },
  format: "esm",
  splitting: true,
  outdir: dist,
  chunkNames: "chunk-[hash]",
});
// jQuery as the classic script sites load it first, shared by its page and Backbone's, which take it from the
// window as such pages do.
const jquery = await esbuild.build({
  ...common,
  entryPoints: { jquery: "src/jquery/global.js" },
  format: "iife",
  outdir: dist,
});
const globalJquery = {
  name: "global-jquery",
  setup(build) {
    build.onResolve({ filter: /^jquery$/ }, () => ({ path: "jquery", namespace: "global" }));
    build.onLoad({ filter: /.*/, namespace: "global" }, () => ({ contents: "module.exports = window.jQuery;" }));
  },
};
const pages = await esbuild.build({
  ...common,
  entryPoints: { "jquery-page": "src/jquery/main.js", backbone: "src/backbone/main.js" },
  format: "iife",
  outdir: dist,
  plugins: [globalJquery],
});
// Every package with code in a bundle brings its licence along.
const packages = new Set();
for (const result of [modules, jquery, pages])
  for (const output of Object.values(result.metafile.outputs))
    for (const [input, { bytesInOutput }] of Object.entries(output.inputs)) {
      const m = /node_modules\/((?:@[^/]+\/)?[^/]+)\//.exec(input);
      if (m && bytesInOutput > 0) packages.add(m[1]);
    }
fs.mkdirSync(path.join(dist, "LICENSES"));
for (const name of [...packages].sort()) {
  const folder = path.join(here, "node_modules", name);
  const licence = fs.readdirSync(folder).find((f) => /^licen[cs]e/i.test(f));
  if (!licence) throw new Error(name + " has no licence file");
  const version = JSON.parse(fs.readFileSync(path.join(folder, "package.json"), "utf8")).version;
  const text = fs.readFileSync(path.join(folder, licence), "utf8");
  fs.writeFileSync(path.join(dist, "LICENSES", name.replace("/", "__") + ".txt"), `${name} ${version}\n\n${text}`);
}
for (const file of fs.readdirSync(dist).sort())
  if (file.endsWith(".js")) console.log(file, fs.statSync(path.join(dist, file)).size);
