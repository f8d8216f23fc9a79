// The page as Backbone apps are written: a router for the patient's address, a collection of notes fetched from
// the server, a view that draws each note with an underscore template as it comes.
import $ from "jquery";
import _ from "underscore";
import Backbone from "backbone";

Backbone.$ = $;

const Notes = Backbone.Collection.extend({
  initialize(models, options) {
    this.patientId = options.patientId;
  },
  url() {
    return "/api/patients/" + encodeURIComponent(this.patientId) + "/history";
  },
  parse(response) {
    return _.map(response.entries, (html, i) => ({ id: i + 1, html }));
  },
});

const HistoryView = Backbone.View.extend({
  el: "#patientHistory",
  template: _.template($("#noteTemplate").html()),
  initialize() {
    this.listenTo(this.collection, "request", this.loading);
    this.listenTo(this.collection, "add", this.addNote);
    this.listenTo(this.collection, "error", this.failed);
  },
  loading() {
    this.$el.html('<p aria-busy="true">Loading…</p>');
  },
  addNote(note) {
    this.$("[aria-busy]").remove();
    this.$el.append(this.template(note.toJSON()));
  },
  failed() {
    this.$el.html('<p class="error" role="alert">The history could not be loaded.</p>');
  },
});

const Patients = Backbone.Router.extend({
  routes: {
    "patients/view/:id": "show",
  },
  show(id) {
    if (this.view) this.view.stopListening();
    const notes = new Notes([], { patientId: id });
    this.view = new HistoryView({ collection: notes });
    notes.fetch();
  },
});

$(function () {
  new Patients();
  Backbone.history.start({ pushState: true });
});
